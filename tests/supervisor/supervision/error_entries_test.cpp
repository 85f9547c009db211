// Error entries as users read them in Tallowick.log: what failed, on which file, and why.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include <QDir>

#include "tests/file_rights.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

QStringList logFileEntries(const Instance& in)
{
    in.engine->log().flush();
    QStringList entries;
    for (const QByteArray& line : contents(in.path(QStringLiteral("Tallowick.log"))).split('\n'))
        if (line.size() > 20)
            entries << QString::fromUtf8(line.mid(20)).chopped(line.endsWith('\r') ? 1 : 0);
    return entries;
}

QByteArray manyUsers()
{
    QByteArray text;
    for (int i = 0; i < 102; ++i)
        text += "USER user" + QByteArray::number(i) + " pw 1\r\n";
    return text;
}

}  // namespace

TEST(ErrorEntries, SayWhatFailedOnWhichFileAndWhy)
{
    struct Case {
        const char* name;
        const char* commandLine;
        std::function<void(Instance&)> before;  // the condition, made real
        std::function<void(Instance&)> after;   // what the supervisor does once started
        std::function<QString(const Instance&)> entry;
    };
    const auto none = [](Instance&) {};
    const Case cases[] = {
        {"bad restart delay", "/L1 /RDx myserver", none, none,
         [](const Instance&) { return QStringLiteral("/RDX: the restart delay must be a number"); }},
        {"forced restart out of range", "/L1 /FR3e9 myserver", none, none,
         [](const Instance&) { return QStringLiteral("/FR3E9: the forced restart time must be at most 2147483647 minutes"); }},
        {"update slot out of range", "/L1 /UPTK300 myserver", none, none,
         [](const Instance&) { return QStringLiteral("/UPTK300: the update slot must be a number from 0 to 255"); }},
        {"hand-over without its files", "/L1 /UPTK2 myserver", none, none,
         [](const Instance& in) {
             return QStringLiteral("Cannot resume: the hand-over record prog2.dat in %1 is missing or malformed").arg(in.programFolder.path());
         }},
        {"too many users", "myserver",
         [](Instance& in) {
             in.writeSettings(settingsWith({{4, "1"}}));
             in.writeFileIn(QStringLiteral("wwwconfig.cfg"), manyUsers());
         },
         none,
         [](const Instance&) { return QStringLiteral("Cannot read wwwconfig.cfg: more than 101 USER lines (the rest were skipped)"); }},
        {"user level out of range", "myserver",
         [](Instance& in) {
             in.writeSettings(settingsWith({{4, "1"}}));
             in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "USER admin secret 99999\r\n");
         },
         none,
         [](const Instance&) {
             return QStringLiteral("Cannot read wwwconfig.cfg: the level of USER admin must be a number from -32768 to 32767 (it was skipped)");
         }},
        {"dump file that is a folder", "/L1 myserver",
         [](Instance& in) { ASSERT_TRUE(QDir(in.folder.path()).mkdir(QStringLiteral("tkdump.txt"))); },
         [](Instance& in) { in.engine->windows().requestDumpFromMenu(); },
         [](const Instance& in) { return QStringLiteral("Cannot write ") + in.path(QStringLiteral("tkdump.txt")) + QStringLiteral(": a folder"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        c.before(in);
        in.load(QString::fromLatin1(c.commandLine));
        c.after(in);
        EXPECT_TRUE(logFileEntries(in).contains(c.entry(in))) << logFileEntries(in).join(QLatin1Char('\n')).toStdString();
        for (const QString& line : logFileEntries(in)) {
            EXPECT_FALSE(line.startsWith(QLatin1String("error "))) << line.toStdString();
            EXPECT_FALSE(line.startsWith(QLatin1String("Location "))) << line.toStdString();
        }
    }
}

// Before the settings are read nothing goes to the file: the box and the recent lines have it.
TEST(ErrorEntries, AutorunSlotThatNamesNoFolder)
{
    Instance in;
    in.load(QStringLiteral("/TK1 myserver"));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("/TK1: the autorun slot names no instance folder (the working folder is used)")));
    EXPECT_EQ(in.prompter.errorBoxes.size(), 1);
}

TEST(ErrorEntries, SettingsThatCannotBeSavedInAReadOnlyFolder)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root writes in a read-only folder";
    Instance in;
    in.load(QStringLiteral("/L1 myserver"));
    const QByteArray folder = QFile::encodeName(in.folder.path());
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    in.engine->settingsFile().save();
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_TRUE(logFileEntries(in).contains(QStringLiteral("Cannot write ") + in.path(QStringLiteral("tallowick.cfg"))
                                            + QStringLiteral(": Permission denied")));
}

// A full disk: the entry that could not be written comes first, then why, once.
TEST(ErrorEntries, FullDiskFollowsTheEntryItCouldNotWrite)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    Instance in;
    const FullTmpfs full(in.folder.path());
    if (!full.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here";
    in.load(QStringLiteral("/L1 myserver"));
    const QStringList texts = in.logTexts();
    const QString failure = QStringLiteral("Cannot write ") + in.path(QStringLiteral("Tallowick.log"))
                            + QStringLiteral(": No space left on device");
    ASSERT_EQ(texts.count(failure), 1) << texts.join(QLatin1Char('\n')).toStdString();
    const qsizetype at = texts.indexOf(failure);
    ASSERT_GT(at, 0);
    EXPECT_FALSE(texts[at - 1].contains(QLatin1String("Tallowick.log"))) << texts.join(QLatin1Char(10)).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Cannot write ") + in.path(QStringLiteral("tallowick.cfg"))
                               + QStringLiteral(": No space left on device")));
}
