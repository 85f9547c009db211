// Which home folder the control panel reads when --home names none.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "controlpanel/core/home_folder.h"
#include "tests/qt_printers.h"

namespace {

// A folder below the temporary one, holding an executable tallowick when asked.
QString programFolder(const QTemporaryDir& root, const QString& below, bool withSupervisor)
{
    const QString folder = root.path() + QLatin1Char('/') + below;
    QDir().mkpath(folder);
    if (withSupervisor) {
        QFile program(folder + QStringLiteral("/tallowick"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

}  // namespace

TEST(HomeFolder, ServersBelowTheUsersHomeUnlessThePanelLivesInAFolderOfItsOwn)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString user = root.path() + QStringLiteral("/you");
    const QString servers = user + QStringLiteral("/servers");
    const struct {
        QString folder;
        QString want;
    } cases[] = {
        {QStringLiteral("/usr/bin"), servers},
        {QStringLiteral("/usr/local/bin"), servers},
        {QStringLiteral("/usr/games"), servers},
        {programFolder(root, QStringLiteral("you/.local/bin"), true), servers},
        {programFolder(root, QStringLiteral("src/build/bin"), true), servers},
        {programFolder(root, QStringLiteral("without"), false), servers},
        {programFolder(root, QStringLiteral("tk"), true), root.path() + QStringLiteral("/tk")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(defaultHomeFolder(c.folder, user), c.want);
    }
}
