// Start-up and tear-down of the engine against fake platform services.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "common/about/program_info.h"
#include "supervisor/supervision/instance_folder/error_mode.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

QString nothingToRun(const QString& folder)
{
    return QStringLiteral(
               "Nothing to run: no server command line was given. Give one in any of three ways: "
               "on the command line, after the options (tallowick /L1 /usr/games/openarena-server +set dedicated 1 +set net_port 27960 +map oa_dm1); "
               "on a RUN line of %1/wwwconfig.cfg (RUN /usr/games/openarena-server +set dedicated 1 +set net_port 27960 +map oa_dm1); "
               "or in %1/schedule.txt (a line 99 99 99 99 99 followed by the command line runs at start-up). "
               "See the user guide: %2")
        .arg(folder, guidePath());
}

}  // namespace

TEST(Startup, FreshInstanceComesUpInOrder)
{
    Instance in;
    Supervisor& s = in.load();

    EXPECT_EQ(contents(in.path(QStringLiteral("Tallowick.PID"))),
              QByteArray("4242\r\n") + QFile::encodeName(in.folder.path()) + "\r\n");
    const QString cfg = in.folder.path() + QStringLiteral("/tallowick.cfg");
    EXPECT_EQ(in.logTexts(), (QStringList{QStringLiteral("Started Tallowick"),
                                          in.path(QStringLiteral("schedule.txt was not found - No Scheduled events will run")),
                                          cfg + QStringLiteral(" was not found. Defaults saved to tallowick.cfg"),
                                          QStringLiteral("Saved: ") + cfg,
                                          QStringLiteral("Tallowick V0.95b Starting up"),
                                          QStringLiteral("Starting winsock")}));
    ASSERT_EQ(in.prompter.questions.size(), 1u);
    EXPECT_EQ(in.prompter.questions[0].title, QStringLiteral("Tallowick Info"));
    EXPECT_EQ(in.prompter.questions[0].text, nothingToRun(in.folder.path()));
    EXPECT_EQ(in.prompter.questions[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(in.prompter.questions[0].icon, PromptIcon::Information);

    EXPECT_EQ(s.state().caption(), QStringLiteral("Tallowick V0.95b"));
    EXPECT_EQ(s.state().instanceFolderText(), QStringLiteral("Config Dir: ") + in.folder.path());
    EXPECT_EQ(s.state().programFolderText(), QStringLiteral("Tallowick: ") + in.programFolder.path());
    EXPECT_EQ(s.state().expandCaption(), QStringLiteral("Open"));
    EXPECT_FALSE(s.state().menuStopEnabled());
    EXPECT_TRUE(s.state().menuStartEnabled());
    EXPECT_FALSE(s.state().minimized());
    EXPECT_EQ(s.commandLine().remoteStatusText(), QStringLiteral("Tallowick Loaded - Please select an option"));
    EXPECT_EQ(s.pacer().crashSlots().size(), 11u);
    EXPECT_TRUE(in.self.lowered);
    EXPECT_TRUE(s.controlFiles().timer().isActive());
    EXPECT_TRUE(s.schedule().tickTimer.isActive());
    EXPECT_FALSE(s.watchdog().timer().isActive());
    EXPECT_EQ(s.instanceFolder(), in.folder.path());
    EXPECT_TRUE(in.wait.waits.empty());
}

// Every spelling goes: one left over would end the new instance at its first check.
TEST(Startup, RemovesStaleControlAndUpdateFiles)
{
    Instance in;
    for (const char* name : {"shutdown.cmd", "SHUTDOWN.CMD"})
        ASSERT_TRUE(writeFile(in.path(QString::fromLatin1(name)), "").ok());
    for (const char* name : {"TKUpdate.now", "tkupdate.NOW"})
        ASSERT_TRUE(writeFile(in.programFolder.path() + QLatin1Char('/') + QString::fromLatin1(name), "").ok());
    // What a rewrite killed between write and rename left behind (pid 999999 is beyond pid_max).
    ASSERT_TRUE(writeFile(in.path(QStringLiteral(".PROCESS.PID.tmp-999999")), "1").ok());
    in.load(QStringLiteral("myserver"));
    EXPECT_FALSE(fileExistsNoCase(in.folder.path(), QStringLiteral("shutdown.cmd")));
    EXPECT_FALSE(fileExistsNoCase(in.programFolder.path(), QStringLiteral("TKUpdate.now")));
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral(".PROCESS.PID.tmp-999999"))));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Removed unfinished file .PROCESS.PID.tmp-999999")));
    EXPECT_TRUE(in.prompter.errorBoxes.empty());
    in.engine->controlFiles().checkControlFiles();
    EXPECT_FALSE(in.engine->ended());
}

TEST(Startup, InformationBoxOnlyWithNothingToRun)
{
    {
        Instance in;
        Supervisor& s = in.load(QStringLiteral("myserver -port 27016"));
        EXPECT_TRUE(in.prompter.questions.empty());
        EXPECT_EQ(s.state().commandLine(), QStringLiteral("myserver -port 27016"));
        EXPECT_EQ(s.state().launchLine(), QStringLiteral("myserver -port 27016"));
    }
    {
        Instance in;
        ASSERT_TRUE(writeFile(in.path(QStringLiteral("WWWRotate.dat")), "zelt\r\n").ok());
        in.load();
        EXPECT_TRUE(in.prompter.questions.empty());
    }
}

TEST(Startup, SettingsShapeTheStart)
{
    Instance in;
    // Minimised window, 45 s start-up delay; everything else from the defaults.
    QStringList lines(26, QStringLiteral("0"));
    lines[0] = QStringLiteral("1");
    lines[6] = QStringLiteral("5");
    lines[21] = QStringLiteral("45");
    in.writeSettings(lines);
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_TRUE(s.state().minimized());
    EXPECT_EQ(in.wait.waits, (std::vector<int>{20000, 20000, 5000}));
}

TEST(Startup, CloseDuringStartupDelayEndsTheStart)
{
    Instance in;
    QStringList lines(26, QStringLiteral("0"));
    lines[6] = QStringLiteral("5");
    lines[21] = QStringLiteral("30");
    in.writeSettings(lines);
    Supervisor& s = in.make(QStringLiteral("myserver"));
    QSignalSpy ended(&s, &Supervisor::programEnded);
    in.wait.duringWait = [&s] { s.shutDown(); };
    s.startUp();
    EXPECT_EQ(in.wait.waits, std::vector<int>{20000});
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(s.schedule().tickTimer.isActive());
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("Tallowick.PID"))));
}

TEST(Startup, UnwritablePidFileIsReportedAndStartGoesOn)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkdir(QStringLiteral("Tallowick.PID")));
    in.load(QStringLiteral("myserver"));
    const QStringList texts = in.logTexts();
    EXPECT_TRUE(texts.contains(in.path(QStringLiteral("Tallowick.PID")) + QStringLiteral(" left alone: a folder")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tallowick V0.95b Starting up")));
    EXPECT_TRUE(QFileInfo(in.path(QStringLiteral("Tallowick.PID"))).isDir());
    EXPECT_EQ(in.prompter.errorBoxes.size(), 0);
}

TEST(WaitSeconds, WaitsInStepsOfTwentySeconds)
{
    const struct { int x; std::vector<int> want; } cases[] = {
        {0, {}}, {-3, {}}, {1, {1000}}, {20, {20000}}, {21, {20000, 1000}}, {45, {20000, 20000, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Instance in;
        Supervisor& s = in.make();
        s.waitSeconds(c.x);
        EXPECT_EQ(in.wait.waits, c.want);
    }
}

TEST(Shutdown, TearsDownInOrder)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    QSignalSpy ended(&s, &Supervisor::programEnded);
    QSignalSpy tray(&s.desktop(), &DesktopLink::trayIconWanted);
    QDir::setCurrent(QDir::tempPath());
    s.shutDown();

    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("Tallowick.PID"))));
    EXPECT_EQ(in.logTexts().mid(in.logTexts().size() - 2),
              (QStringList{QStringLiteral("Closed Tallowick"), QStringLiteral("Shutting down winsock")}));
    EXPECT_TRUE(s.pacer().restartsHeld());
    EXPECT_FALSE(s.controlFiles().timer().isActive());
    EXPECT_FALSE(s.desktop().trayTimer().isActive());
    EXPECT_FALSE(s.watchdog().armed());
    EXPECT_FALSE(s.schedule().tickTimer.isActive());
    ASSERT_GE(tray.count(), 1);
    EXPECT_FALSE(tray.last().at(0).toBool());
    EXPECT_EQ(QDir::currentPath(), in.folder.path());
    EXPECT_EQ(in.instances.count(), 0);

    // A second close (a signal during the first) does nothing more.
    s.shutDown();
    EXPECT_EQ(ended.count(), 1);
}

TEST(ErrorMode, OnlyZeroIsBackedUpAndRestored)
{
    const struct { const char* start; const char* running; bool backup; } cases[] = {
        {"0", "2", true}, {"1", "1", false}, {"2", "2", false}, {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start ? c.start : "absent");
        auto registry = std::make_shared<MemoryRegistryStore>();
        if (c.start)
            registry->writeValue(kErrorModeKey, QStringLiteral("ErrorMode"), QString::fromLatin1(c.start));
        Instance in(registry);
        Supervisor& s = in.load(QStringLiteral("myserver"));
        EXPECT_EQ(registry->readValue(kErrorModeKey, QStringLiteral("ErrorMode")),
                  c.running ? std::optional<QString>(QString::fromLatin1(c.running)) : std::nullopt);
        EXPECT_EQ(registry->readValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode")).has_value(), c.backup);
        s.shutDown();
        EXPECT_EQ(registry->readValue(kErrorModeKey, QStringLiteral("ErrorMode")),
                  c.start ? std::optional<QString>(QString::fromLatin1(c.start)) : std::nullopt);
        EXPECT_FALSE(registry->readValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode")));
    }
}

TEST(ErrorMode, LastOfTwoInstancesRestores)
{
    auto registry = std::make_shared<MemoryRegistryStore>();
    auto tally = std::make_shared<int>(0);
    registry->writeValue(kErrorModeKey, QStringLiteral("ErrorMode"), 0u);
    auto mode = [&] { return registry->readValue(kErrorModeKey, QStringLiteral("ErrorMode")); };
    auto backup = [&] { return registry->readValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode")); };

    Instance first(registry, tally);
    Instance second(registry, tally);
    first.load(QStringLiteral("myserver"));
    EXPECT_EQ(mode(), QStringLiteral("2"));
    EXPECT_EQ(backup(), QStringLiteral("0"));
    second.load(QStringLiteral("myserver"));
    EXPECT_EQ(mode(), QStringLiteral("2"));
    EXPECT_EQ(backup(), QStringLiteral("0"));

    first.engine->shutDown();
    EXPECT_EQ(mode(), QStringLiteral("2"));
    EXPECT_EQ(backup(), QStringLiteral("0"));
    second.engine->shutDown();
    EXPECT_EQ(mode(), QStringLiteral("0"));
    EXPECT_FALSE(backup());
}

TEST(ErrorMode, UnreadableRegistryLeavesStartGoing)
{
    auto registry = std::make_shared<MemoryRegistryStore>();
    registry->failing = true;
    Instance in(registry);
    in.load(QStringLiteral("myserver"));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Tallowick V0.95b Starting up")));
    in.engine->shutDown();
    EXPECT_EQ(in.logTexts().mid(in.logTexts().size() - 2),
              (QStringList{QStringLiteral("Closed Tallowick"), QStringLiteral("Shutting down winsock")}));
}
