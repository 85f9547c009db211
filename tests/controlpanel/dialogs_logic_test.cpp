// The folder and program dialogs' logic.
#include <gtest/gtest.h>

#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/folder_choice.h"
#include "controlpanel/core/program_choice.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

TEST(FolderName, TypingDropsCharactersANameMayNotHold)
{
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"oa1", "oa1"},       {"oa.1", "oa1"},     {"a\\b", "ab"},  {"../x", "x"},
        {"a*b,c<d>e?f|g\"", "abcdefg"}, {"with blank", "with blank"}, {"...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(filterFolderNameTyping(QString::fromLatin1(c.typed)), QString::fromLatin1(c.kept));
    }
}

TEST(FolderName, PositionSearchAndTheOfferedButton)
{
    const QStringList sorted{"alpha", "Bravo", "bravo2", "charlie", "delta"};
    const struct {
        const char* name;
        int position;
        bool use;  // "Use Folder" instead of "Create Folder"
    } cases[] = {
        {"a", 0, false},        {"alpha", 0, true},  {"ALPHA", 0, false},  // another case is another folder
        {"b", 1, false},        {"bravo", 1, false}, {"Bravo", 1, true},   {"bravo2", 2, true},
        {"c", 3, false},        {"ca", 2, false},    {"d", 4, false},      {"zulu", 4, false},
        {"0", 0, false},        {"alz", 0, false},   {"charliex", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(folderPosition(name, sorted), c.position);
        const FolderChoice choice = folderChoiceFor(name, sorted, true);
        EXPECT_EQ(choice.useVisible, c.use);
        EXPECT_EQ(choice.createVisible, !c.use);
        EXPECT_EQ(choice.selected, c.use ? c.position : -1);
        EXPECT_EQ(choice.top, c.position);
    }
    const FolderChoice empty = folderChoiceFor(QString(), sorted, true);
    EXPECT_TRUE(empty.createVisible);
    EXPECT_FALSE(empty.createEnabled);
    EXPECT_FALSE(empty.useVisible);
    // A click scrolls nothing.
    EXPECT_EQ(folderChoiceFor(QStringLiteral("delta"), sorted, false).top, -1);
    EXPECT_EQ(folderPosition(QStringLiteral("x"), {}), 0);
}

TEST(FolderName, ExistingFoldersAreSortedAndCreated)
{
    PanelHome h;
    for (const char* name : {"zeta", "Alpha", "beta"})
        h.make(QLatin1String(name), {});
    writeFile(h.home() + QStringLiteral("/afile"), "");
    EXPECT_EQ(existingFolders(h.home()), (QStringList{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(createInstanceFolder(h.home(), QStringLiteral("new one")), 0);
    EXPECT_TRUE(QFileInfo(h.folder(QStringLiteral("new one"))).isDir());
    EXPECT_EQ(createInstanceFolder(h.home(), QStringLiteral("beta")), EEXIST);
}

TEST(ProgramChoice, CommandPathInsideTheNewFolderStartsWithDot)
{
    const QString selected = QStringLiteral("/home/u/tk/new/");
    const struct {
        const char* tree;
        const char* file;
        const char* want;
    } cases[] = {
        {"/home/u/tk/new/bin", "srcds_run", "./bin/srcds_run"},
        {"/home/u/tk/new", "zelt", "./zelt"},
        {"/usr/games", "ioq3ded", "/usr/games/ioq3ded"},
        {"/home/u/tk/newer", "x", "/home/u/tk/newer/x"},
        {"/srv/my game", "run", "'/srv/my game/run'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(commandPathFor(QString::fromLatin1(c.tree), QString::fromLatin1(c.file), selected),
                  QString::fromLatin1(c.want));
    }
}

TEST(ProgramChoice, Warnings)
{
    const QString console = QStringLiteral("WARNING: -console option missing from command line\n");
    const QString steam = QStringLiteral(
        "WARNING: steam.exe will not work correctly. Stand alone servers required for correct operation. (these are a free download)\n");
    const struct {
        const char* line;
        QString want;
    } cases[] = {
        {"/opt/zelt -port 1", console},
        {"/opt/zelt -console", QString()},
        {"C:\\hl\\ZELT.EXE", console},
        {"./srcds_run -game cstrike", console},
        {"./srcds_run -console -game cstrike", QString()},
        {"steam.exe -x", steam},
        {"/usr/games/ioq3ded +map q3dm1", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(commandLineWarnings(QString::fromLatin1(c.line)), c.want);
    }
}

TEST(ProgramChoice, SaveWritesTheFileAndTheFolderIsListedAtOnce)
{
    const struct {
        SaveTarget target;
        const char* file;
        QByteArray want;
    } cases[] = {
        {SaveTarget::WwwConfig, "wwwconfig.cfg", "Run ./zelt -port 27015\r\n"},
        {SaveTarget::Schedule, "schedule.txt", "99 99 99 99 99 ./zelt -port 27015\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PanelHome h;
        ControlPanel panel(h.table);
        panel.rescan();
        EXPECT_TRUE(panel.listedFolders().isEmpty());
        const QString folder = h.make(QStringLiteral("new"), {});
        writeFile(folder + QLatin1Char('/') + QLatin1String(c.file), "old line\r\nanother\r\n");
        ASSERT_EQ(saveCommandLine(folder + QLatin1Char('/'), c.target, QStringLiteral("./zelt -port 27015")), 0);
        QFile f(folder + QLatin1Char('/') + QLatin1String(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.want);
        EXPECT_EQ(f.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
        panel.rescan();
        EXPECT_EQ(panel.listedFolders(), QStringList{folder + QLatin1Char('/')});
    }
}
