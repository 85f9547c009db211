// The supervisor's options, stored command lines, the change handler and the server folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "tests/free_port.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {
const QString kAutosaveKey = QStringLiteral("Software\\tallowick");
}

TEST(CommandOptions, OverrideSettingsAndLeaveServerLine)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("/P3 /FR30 myserver -port 27016"));
    EXPECT_EQ(s.settings().priority, 2);
    EXPECT_EQ(s.settings().restartMins, 30);
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("myserver -port 27016"));
    EXPECT_EQ(s.state().launchLine(), QStringLiteral("myserver -port 27016"));
    // Options are not written back to the settings file.
    EXPECT_TRUE(contents(in.path(QStringLiteral("tallowick.cfg"))).startsWith("0\r\n0\r\n0\r\n"));
}

TEST(CommandOptions, EachOptionSetsItsState)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("/L1 /RD10 /NR /DUMP /NOS /SC /p6 /XYZ zelt"));
    EXPECT_EQ(s.settings().writeLogFile, 1);
    EXPECT_EQ(s.settings().restartDelay, 10);
    EXPECT_EQ(s.settings().priority, 5);
    EXPECT_TRUE(s.pacer().restartsOffByOption());
    EXPECT_TRUE(s.windows().dumpsEveryScan());
    EXPECT_TRUE(s.scheduleLink().scheduleReloadsOff());
    EXPECT_TRUE(s.commandLine().savesToWwwConfig());
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt"));
}

TEST(CommandOptions, MalformedNumberIsReportedAndSettingKept)
{
    Instance in;
    in.writeSettings({"0", "0", "15", "0", "0", "0", "5"});
    Supervisor& s = in.load(QStringLiteral("/FRx zelt"));
    EXPECT_EQ(s.settings().restartMins, 15);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("/FRX: the forced restart time must be a number")));
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt"));
}

TEST(CommandOptions, SleepWaitsWithEventsRunning)
{
    const struct { const char* line; std::vector<int> waits; const char* server; } cases[] = {
        {"/SLEEP5 zelt", {5000}, "zelt"},
        {"/SLEEP zelt", {}, "zelt"},
        {"/SLEEP120 zelt", {}, "/SLEEP120 zelt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Instance in;
        Supervisor& s = in.load(QString::fromLatin1(c.line));
        EXPECT_EQ(in.wait.waits, c.waits);
        EXPECT_EQ(s.state().commandLine(), QString::fromLatin1(c.server));
    }
}

TEST(CommandOptions, UpdateHandOverTakesStoredLineAndGoesOnParsing)
{
    Instance in;
    const QString stored = in.programFolder.path() + QStringLiteral("/tkcmdline1.dat");
    ASSERT_TRUE(writeFile(stored, "/P3 zelt -port 1\r\n").ok());
    Supervisor& s = in.load(QStringLiteral("/UPTK1 -x"));
    // The slot makes the launch adopt the old server (none was recorded here) instead of starting one.
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
    EXPECT_EQ(s.handOver().slot(), 0);
    EXPECT_TRUE(in.logTexts().last().startsWith(QStringLiteral("Resumed ")));
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_EQ(s.settings().priority, 2);
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt -port 1 -x"));
}

TEST(CommandOptions, UpdateHandOverWithoutFileReportsAndGoesOn)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("/UPTK2 zelt"));
    // The command-line file, then the launch record.
    EXPECT_EQ(in.prompter.errorBoxes.size(), 2);
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt"));
}

TEST(StoredCommandLine, RegistryAutosaveLoadsAndStoresBack)
{
    Instance in;
    in.registry->writeValue(kAutosaveKey, QStringLiteral("AutoSave1"), QStringLiteral("zelt -port 1"));
    Supervisor& s = in.load(QStringLiteral("/SR1 LOAD"));
    EXPECT_EQ(s.commandLine().registryName(), QStringLiteral("AutoSave1"));
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt -port 1"));
    s.state().setCommandLine(QStringLiteral("zelt -port 2"));
    EXPECT_EQ(in.registry->readValue(kAutosaveKey, QStringLiteral("AutoSave1")), QStringLiteral("zelt -port 2"));
    s.state().setCommandLine(QStringLiteral("load"));
    EXPECT_EQ(in.registry->readValue(kAutosaveKey, QStringLiteral("AutoSave1")), QStringLiteral("zelt -port 2"));
}

TEST(StoredCommandLine, LoadWithNothingSavedLeavesNothingToRun)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("/SC LOAD"));
    EXPECT_TRUE(s.state().commandLine().isEmpty());
    EXPECT_EQ(in.prompter.questions.size(), 1u);
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("wwwconfig.cfg"))));
}

TEST(StoredCommandLine, EmptyCommandLineTakesSavedLineAndSavesEdits)
{
    Instance in;
    // The web server really binds the port: take one nobody holds.
    const quint16 port = freePort();
    const QByteArray portLine = "PORT " + QByteArray::number(port) + "\r\n";
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), portLine + "RUN zelt -port 5\r\n");
    Supervisor& s = in.load();
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt -port 5"));
    EXPECT_TRUE(s.commandLine().savesToWwwConfig());
    EXPECT_EQ(s.remoteAccess().port, port);
    EXPECT_TRUE(in.prompter.questions.empty());

    s.state().setCommandLine(QStringLiteral("zelt -port 6"));
    EXPECT_EQ(contents(in.path(QStringLiteral("wwwconfig.cfg"))), portLine + "RUN zelt -port 6\r\n");

    // A command line waiting for the next restart is not saved over the stored one.
    s.commandLine().queueForRestart(QStringLiteral("zelt -port 9"), QString());
    s.state().setCommandLine(QStringLiteral("zelt -port 7"));
    EXPECT_EQ(contents(in.path(QStringLiteral("wwwconfig.cfg"))), portLine + "RUN zelt -port 6\r\n");
}

TEST(StoredCommandLine, PageKeywordsAreFilledInAsUserZero)
{
    Instance in;
    const quint16 port = freePort();
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(port)
                                                        + "\r\nUSER admin secret 2047\r\nPRERUN *TKCONFIGNAME* -x\r\n"
                                                          "RUN zelt -port *TKPORT* -name *TKUSERNAME*\r\n");
    Supervisor& s = in.load();
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("zelt -port %1 -name admin").arg(port));
    EXPECT_EQ(s.remoteAccess().preRun, QFileInfo(in.folder.path()).fileName() + QStringLiteral(" -x"));
    // No rotation keyword: no rotation file is looked for.
    EXPECT_TRUE(in.logTexts().filter(QStringLiteral("Rotation File")).isEmpty()) << in.logTexts().join(QLatin1Char('\n')).toStdString();
}

TEST(CommandLineBox, KeywordsReachTheLaunchLine)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("srv +map *TKAUTOMAP=bounce* +x *TKAUTOMAP*"));
    EXPECT_EQ(s.state().launchLine(), QStringLiteral("srv +map bounce +x  "));
    s.commandLine().setKeyword(QStringLiteral("*TKAUTOMAP*"), QStringLiteral("crossfire"));
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("srv +map *TKAUTOMAP=crossfire* +x *TKAUTOMAP=crossfire*"));
    EXPECT_EQ(s.state().launchLine(), QStringLiteral("srv +map crossfire +x crossfire"));

    // An absent keyword changes nothing, but the handler still runs (the auto-save sees it).
    s.commandLine().saveToRegistry(QStringLiteral("3"));
    s.commandLine().setKeyword(QStringLiteral("*TKPORT*"), QStringLiteral("1"));
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("srv +map *TKAUTOMAP=crossfire* +x *TKAUTOMAP=crossfire*"));
    EXPECT_EQ(in.registry->readValue(kAutosaveKey, QStringLiteral("AutoSave3")), s.state().commandLine());
}

TEST(ServerFolder, EntersTheServerFolder)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("bin")));
    Supervisor& s = in.load(QStringLiteral("./bin/zelt -port 1"));
    s.lifecycle().enterServerFolder();
    EXPECT_EQ(QDir::currentPath(), in.folder.path() + QStringLiteral("/bin"));
    EXPECT_EQ(s.lifecycle().serverFolder(), in.folder.path() + QStringLiteral("/bin/"));
    EXPECT_EQ(s.state().serverFolderText(), QStringLiteral("Server Dir: ") + in.folder.path() + QStringLiteral("/bin"));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Loading"));
}

TEST(ServerFolder, MissingFolderIsLoggedAndLaunchGoesOn)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("/nonexistent/dir/zelt -port 1"));
    QDir::setCurrent(in.folder.path());
    QStringList labels;
    QObject::connect(&s.state(), &SupervisorState::statusTextChanged, [&] { labels << s.state().statusText(); });
    s.lifecycle().enterServerFolder();
    EXPECT_EQ(QDir::currentPath(), in.folder.path());
    // Logged by the launch of start-up; the same missing folder again is not logged twice.
    EXPECT_EQ(in.logTexts().filter(QStringLiteral("Drive/Path (/nonexistent/dir/)invalid. Please check command line")).size(), 1);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Path Error"), QStringLiteral("Loading")}));
}

TEST(ServerFolder, LineWithoutFolderKeepsCurrentFolder)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("zelt -port 1"));
    QDir::setCurrent(in.folder.path());
    s.lifecycle().enterServerFolder();
    EXPECT_EQ(QDir::currentPath(), in.folder.path());
    EXPECT_EQ(s.state().serverFolderText(), QStringLiteral("Server Dir: ") + in.folder.path());
}
