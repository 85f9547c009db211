// Where the control panel finds its instances.
#include "controlpanel/core/home_folder.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace {

// A bin folder holds programs, never instances: a user's folders there would be a surprise.
bool isProgramsFolder(const QString& folder)
{
    return QFileInfo(folder).fileName() == QLatin1String("bin") || folder == QLatin1String("/sbin")
        || folder.startsWith(QLatin1String("/usr/"));
}

}  // namespace

QString defaultHomeFolder(const QString& programFolder, const QString& userHome)
{
    if (!isProgramsFolder(programFolder) && QFileInfo(programFolder + QStringLiteral("/tallowick")).isExecutable()
        && ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0)
        return programFolder;
    return userHome + QStringLiteral("/servers");
}

QString noInstanceText(const QString& homeFolder)
{
    return QStringLiteral("no instance in %1: a folder there that holds wwwconfig.cfg or schedule.txt is one "
                          "(another home folder: --home FOLDER)")
        .arg(homeFolder);
}
