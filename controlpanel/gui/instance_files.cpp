// Opening an instance's files.
#include "controlpanel/gui/instance_files.h"

#include <QMessageBox>
#include <QProcess>

#include "common/text/command_words.h"

bool openInEditor(const QString& path)
{
    const QString visual = qEnvironmentVariable("VISUAL");
    if (!visual.isEmpty()) {
        const std::optional<QStringList> words = splitCommandWords(visual);
        if (words && !words->isEmpty() && QProcess::startDetached(words->first(), words->mid(1) << path))
            return true;
    }
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

void showSettingsFor(const QString& folder, QWidget* parent)
{
    // The shared settings dialog takes over here once it is part of the build; until then the
    // file itself is opened.
    if (!openInEditor(folder + QStringLiteral("/tallowick.cfg")))
        QMessageBox::information(parent, QStringLiteral("Config"), folder + QStringLiteral("/tallowick.cfg"));
}
