// Restarts that can be trusted: failed starts tried again, one server per supervisor, orders during
// a restart delay, the gentle stop, adoption, the cause of each end, foreign dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/text/plain_number.h"
#include "platform/fake/fake_desktop.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

// An instance whose every log entry is kept (the recent lines hold only eleven).
struct Logged : Instance {
    QStringList entries;
    Supervisor& start(const QString& commandLine)
    {
        Supervisor& s = make(commandLine);
        QObject::connect(&s.log(), &EventLog::logged, [this](const QString& line) { entries << line.mid(20); });
        s.startUp();
        return s;
    }
    int count(const QString& text) const { return static_cast<int>(entries.filter(text).size()); }
};

}  // namespace

TEST(FailedStart, IsTriedEveryCycleLoggedOnceAndStartsOnceThereAgain)
{
    Logged in;
    in.useRealProcesses();
    const QString program = in.path(QStringLiteral("myserver"));
    Supervisor& s = in.start(program + QStringLiteral(" -x"));
    for (int cycle = 0; cycle < 3; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(in.count(QStringLiteral("Unable to start ")), 1);
    EXPECT_EQ(in.count(QStringLiteral("Start failed: No such file or directory")), 1);
    EXPECT_TRUE(s.lifecycle().retryingStart());
    EXPECT_TRUE(s.watchdog().timer().isActive());

    // The program is put back: the next cycle starts it.
    in.writeFileIn(QStringLiteral("myserver"), "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    s.watchdog().runCycle();
    ASSERT_NE(s.lifecycle().server(), nullptr);
    EXPECT_FALSE(s.lifecycle().server()->waitForExit(0));
    EXPECT_FALSE(s.lifecycle().retryingStart());
    EXPECT_EQ(in.entries.last(), QStringLiteral("Started ") + program + QStringLiteral(" -x"));
    s.lifecycle().requestStop();
}

TEST(FailedStart, StopEndsTheTries)
{
    Logged in;
    in.fakeProcesses.startError = ENOENT;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    s.lifecycle().requestStop();
    EXPECT_FALSE(s.watchdog().timer().isActive());
    in.fakeProcesses.startError = 0;
    s.watchdog().runCycle();  // a tick already queued
    EXPECT_TRUE(in.fakeProcesses.processes.empty());
}

TEST(FailedStart, PriorityOutsideTheTableFailsWithSoftStartToo)
{
    Logged in;
    in.writeSettings(settingsWith({{5, "7"}, {20, "0"}}));
    Supervisor& s = in.start(QStringLiteral("myserver"));
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
    EXPECT_EQ(in.count(QStringLiteral("Start failed: priority code is not 0 to 5")), 1);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Error Starting Program"));
}

TEST(OneServer, StartDuringTheStartupDelayIsNoSecondLaunch)
{
    const struct { const char* order; size_t starts; } cases[] = {{"start", 1}, {"disable", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        Logged in;
        in.writeSettings(settingsWith({{22, "3"}}));
        Supervisor* engine = nullptr;
        in.wait.duringWait = [&] {
            if (!engine)
                return;
            if (std::string_view(c.order) == "start")
                engine->lifecycle().requestStart();
            else
                in.writeFileIn(QStringLiteral("disable.cmd"), QByteArray());
            engine->controlFiles().checkControlFiles();
            engine = nullptr;  // once
        };
        Supervisor& s = in.make(QStringLiteral("myserver"));
        engine = &s;
        QObject::connect(&s.log(), &EventLog::logged, [&](const QString& line) { in.entries << line.mid(20); });
        s.startUp();
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.starts);
    }
}

TEST(OneServer, OrdersDuringARestartDelay)
{
    const struct { QStringList files; size_t starts; bool stopped; } cases[] = {
        {{"start.cmd"}, 2, false},
        {{"stop.cmd"}, 1, true},
        {{"disable.cmd"}, 1, true},
        {{"stop.cmd", "start.cmd"}, 2, false},  // stopped and started again: the restart goes ahead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        Logged in;
        in.writeSettings(settingsWith({{6, "3"}}));
        Supervisor& s = in.start(QStringLiteral("myserver"));
        bool dropped = false;
        in.wait.duringWait = [&] {
            if (dropped)
                return;
            dropped = true;
            for (const QString& name : c.files)
                in.writeFileIn(name, QByteArray());
            s.controlFiles().checkControlFiles();
        };
        in.fakeProcesses.last()->end(1);
        s.watchdog().runCycle();
        EXPECT_TRUE(dropped);
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.starts);
        EXPECT_EQ(in.count(QStringLiteral("Crash - Restarting")), c.stopped ? 0 : 1);
        EXPECT_EQ(s.state().menuStartEnabled(), c.stopped);
        EXPECT_EQ(s.watchdog().timer().isActive(), !c.stopped);
        if (c.stopped) {
            EXPECT_EQ(contents(in.path(QStringLiteral("PROCESS.PID"))), "0\r\n");
        }
    }
}

TEST(OneServer, ForcedRestartWaitsForARestartUnderWay)
{
    Logged in;
    in.writeSettings(settingsWith({{3, "1"}, {6, "3"}}));
    Supervisor& s = in.start(QStringLiteral("myserver"));
    in.wait.duringWait = [&] { s.onRuntimeMinute(); };
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    in.wait.duringWait = nullptr;
    for (const auto& p : in.fakeProcesses.processes)
        EXPECT_FALSE(p->destroyed && p->alive) << "a server was dropped while it ran";
}

TEST(RestartsOffForGood, StaysStoppedShowsStoppedAndNoForcedRestart)
{
    Logged in;
    Supervisor& s = in.start(QStringLiteral("/NR /FR1 myserver"));
    ASSERT_TRUE(s.pacer().runtimeTimer().isActive());
    in.fakeProcesses.last()->end(2);
    s.watchdog().runCycle();
    EXPECT_FALSE(s.pacer().runtimeTimer().isActive());
    s.onRuntimeMinute();
    s.onRuntimeMinute();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Stopped"));
    EXPECT_EQ(contents(in.path(QStringLiteral("PROCESS.PID"))), "0\r\n");
    EXPECT_EQ(in.entries.last(), QStringLiteral("Server ended: exit code 2 after 0 s"));
}

TEST(Reinstall, TheCopyIsNotStartedAgainOnceItHasEnded)
{
    Logged in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("srv")));
    Supervisor& s = in.start(in.path(QStringLiteral("srv")) + QStringLiteral("/TK_REINSTALL.EXE /clean"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
    in.fakeProcesses.last()->end(0);
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_FALSE(s.watchdog().timer().isActive());
}

TEST(Reinstall, NeverCleansTheProgramFolderOrAboveIt)
{
    Instance in;
    ASSERT_TRUE(QDir(in.programFolder.path()).mkpath(QStringLiteral("bin")));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    for (const QString& folder : {in.programFolder.path(), QFileInfo(in.programFolder.path()).absolutePath()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(s.lifecycle().wipeServerFolder(folder));
    }
    EXPECT_TRUE(QDir(in.programFolder.path() + QStringLiteral("/bin")).exists());
    EXPECT_TRUE(s.lifecycle().wipeServerFolder(in.programFolder.path() + QStringLiteral("/bin")));
}

TEST(RunMarker, BareProgramIsLookedForInTheServerFolderFirst)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local);
        Instance in;
        ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("srv")));
        const QString srv = in.path(QStringLiteral("srv"));
        if (local) {
            in.writeFileIn(QStringLiteral("srv/myzelt"), "#!/bin/sh\n");
            QFile::setPermissions(srv + QStringLiteral("/myzelt"), QFile::ReadOwner | QFile::ExeOwner);
        }
        in.load(srv + QStringLiteral("/TK_RUN.EXE myzelt -x"));
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(in.fakeProcesses.starts[0].words,
                  (QStringList{local ? srv + QStringLiteral("/myzelt") : QStringLiteral("myzelt"), "-x"}));
        EXPECT_EQ(in.fakeProcesses.starts[0].workingFolder, srv);
    }
}

TEST(GentleStop, TermFirstThenKillAfterTheGrace)
{
    const struct { const char* www; bool heeds; int terms; int waitedAtLeast; int waitedAtMost; } cases[] = {
        {"", true, 1, 0, 0},                 // ends on SIGTERM: no waiting
        {"", false, 1, 5000, 5100},          // ignores it: the whole default grace, then SIGKILL
        {"STOPGRACE 2\r\n", false, 1, 2000, 2100},
        {"STOPGRACE 0\r\n", false, 0, 0, 0},  // SIGKILL at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.www) + (c.heeds ? " heeds" : " ignores"));
        Instance in;
        in.writeFileIn(QStringLiteral("wwwconfig.cfg"), c.www);
        in.fakeProcesses.onStart = [&](FakeProcessState& st, const StartRequest&) { st.termEnds = c.heeds; };
        Supervisor& s = in.load(QStringLiteral("myserver"));
        in.wait.waits.clear();
        s.lifecycle().requestStop();
        int waited = 0;
        for (const int ms : in.wait.waits)
            waited += ms;
        FakeProcessState& p = *in.fakeProcesses.last();
        EXPECT_EQ(p.terms, c.terms);
        EXPECT_EQ(p.kills, 1);
        EXPECT_FALSE(p.alive);
        EXPECT_GE(waited, c.waitedAtLeast);
        EXPECT_LE(waited, c.waitedAtMost);
        EXPECT_EQ(in.logTexts().last(), QStringLiteral("Closed program "));
    }
}

TEST(GentleStop, SecondStopDuringTheGraceEndsItAtOnce)
{
    Instance in;
    in.fakeProcesses.onStart = [](FakeProcessState& st, const StartRequest&) { st.termEnds = false; };
    Supervisor& s = in.load(QStringLiteral("myserver"));
    in.wait.waits.clear();
    in.wait.duringWait = [&] { s.shutDown(); };  // a stop signal during the grace
    s.lifecycle().requestStop();
    EXPECT_FALSE(in.fakeProcesses.last()->alive);
    EXPECT_LE(in.wait.waits.size(), 2u);
    EXPECT_TRUE(s.ended());
}

TEST(Adoption, RecordedServerIsTakenOverOnlyWhenProvenTheSame)
{
    const struct { const char* name; quint64 recordedStart; bool sameFolder; bool adopted; } cases[] = {
        {"the same process", 777, true, true},
        {"the pid names another process now", 778, true, false},
        {"a record copied from another folder", 777, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logged in;
        in.fakeProcesses.adoptable[4242] = 777;
        const QString folder = c.sameFolder ? in.folder.path() : QStringLiteral("/srv/other");
        ASSERT_EQ(writeServerLaunchRecord(in.folder.path(), {4242, c.recordedStart, folder, QString(), QString(), QString()}), 0);
        Supervisor& s = in.start(QStringLiteral("myserver"));
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.adopted ? 0u : 1u);
        EXPECT_EQ(s.lifecycle().pid(), c.adopted ? 4242 : 1000);
        EXPECT_EQ(in.count(QStringLiteral("Resumed myserver")), c.adopted ? 1 : 0);
        EXPECT_TRUE(s.watchdog().timer().isActive());
        // The record now names whatever runs.
        const std::optional<ServerLaunchRecord> now = readServerLaunchRecord(in.folder.path());
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->pid, s.lifecycle().pid());
        EXPECT_EQ(now->instanceFolder, in.folder.path());
        s.lifecycle().requestStop();
        EXPECT_FALSE(readServerLaunchRecord(in.folder.path()).has_value());
    }
}

TEST(Adoption, OnlyTheFirstLaunchOfARunAdopts)
{
    Logged in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    in.fakeProcesses.adoptable[4242] = 777;
    ASSERT_EQ(writeServerLaunchRecord(in.folder.path(), {4242, 777, in.folder.path(), QString(), QString(), QString()}), 0);
    s.lifecycle().requestStop();
    s.lifecycle().requestStart();
    EXPECT_TRUE(in.fakeProcesses.adopts.empty());
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

TEST(EndCause, ComesBeforeEachCrashEntry)
{
    const struct { int status; int signal; const char* entry; } cases[] = {
        {3, 0, "Server ended: exit code 3 after 0 s"},
        {137, 9, "Server ended: killed by signal 9 (SIGKILL) after 0 s"},
        {139, 11, "Server ended: killed by signal 11 (SIGSEGV) after 0 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Logged in;
        Supervisor& s = in.start(QStringLiteral("myserver"));
        in.fakeProcesses.last()->end(c.status, c.signal);
        s.watchdog().runCycle();
        const qsizetype crash = in.entries.indexOf(QStringLiteral("Crash - Restarting myserver"));
        ASSERT_GE(crash, 1);
        EXPECT_EQ(in.entries.value(crash - 1), QString::fromLatin1(c.entry));
    }
}

TEST(EndCause, IsLoggedAtTheEndEvenWhenTheRestartDelayIsCutShort)
{
    // The delay runs 10 s on the fake clock; a stop order may come one second into it.
    for (const bool stopDuringDelay : {false, true}) {
        SCOPED_TRACE(stopDuringDelay ? "stopped during the delay" : "restarted");
        Logged in;
        QStringList stamped;
        in.writeSettings(settingsWith({{6, "10"}}));
        Supervisor& s = in.start(QStringLiteral("myserver"));
        QObject::connect(&s.log(), &EventLog::logged, [&stamped](const QString& line) { stamped << line; });
        const QString crashTime = in.clock.now().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
        const QDateTime delayStart = in.clock.now();
        bool stopped = false;
        in.wait.duringWait = [&] {
            if (stopDuringDelay && !stopped && delayStart.msecsTo(in.clock.now()) >= 1000) {
                stopped = true;
                in.writeFileIn(QStringLiteral("stop.cmd"), QByteArray());
                s.controlFiles().checkControlFiles();
            }
        };
        in.fakeProcesses.last()->end(3);
        s.watchdog().runCycle();
        in.wait.duringWait = nullptr;

        const QStringList ended = stamped.filter(QStringLiteral(" Server ended: exit code 3 after 0 s"));
        ASSERT_EQ(ended.size(), 1) << stamped.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ended.first().left(19), crashTime);
        const QStringList restarting = stamped.filter(QStringLiteral(" Crash - Restarting myserver"));
        if (stopDuringDelay) {
            EXPECT_TRUE(restarting.isEmpty());
            EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
        } else {
            ASSERT_EQ(restarting.size(), 1);
            const QDateTime restartTime = QDateTime::fromString(restarting.first().left(19), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
            EXPECT_GE(delayStart.secsTo(restartTime), 10);
            EXPECT_LT(stamped.indexOf(ended.first()), stamped.indexOf(restarting.first()));
        }
    }
}

TEST(EndCause, RunTimeReadsAsHoursMinutesAndSeconds)
{
    const struct { qint64 ms; const char* text; } cases[] = {
        {0, "0 s"}, {2900, "2 s"}, {59999, "59 s"}, {60000, "1 min 0 s"}, {(5 * 60 + 3) * 1000, "5 min 3 s"},
        {(3 * 3600 + 12 * 60 + 59) * 1000LL, "3 h 12 min"}, {30LL * 3600 * 1000, "30 h 0 min"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runTimeText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST(ErrorWindows, ForeignDialogNeverUsesUpTheServersEscalation)
{
    Logged in;
    FakeDesktop desktop;
    in.desktop = &desktop;
    const TopLevelWindow foreign{7, 4000, QStringLiteral("zelt.exe - Application Error"), QStringLiteral("x"), true, 0, 0};
    desktop.list = {foreign};
    Supervisor& s = in.start(QStringLiteral("myserver"));
    for (int cycle = 0; cycle < 6; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(s.windows().serverDialogCycles(), 0);
    EXPECT_EQ(s.windows().foreignDialogCycles(), 6);
    EXPECT_EQ(in.count(QStringLiteral("CD006")), 1);  // the foreign box: quit once, then closed

    // The server's own box of the same title is handled from the first step.
    desktop.calls.clear();
    desktop.list.push_back({8, s.lifecycle().pid(), QStringLiteral("zelt.exe - Application Error"), QStringLiteral("x"), true, 0, 0});
    s.watchdog().runCycle();
    EXPECT_EQ(desktop.callsOf("quit"), std::vector<WindowId>{8});
    EXPECT_EQ(in.count(QStringLiteral("CD006")), 2);
    EXPECT_EQ(s.windows().serverDialogCycles(), 1);
}

TEST(ConsoleLog, BoundFollowsTheSetting)
{
    const struct { const char* www; qint64 bytes; } cases[] = {
        {"", 16LL * 1024 * 1024}, {"CONSOLELOG 1\r\n", 1024 * 1024}, {"CONSOLELOG 0\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.www);
        Instance in;
        in.writeFileIn(QStringLiteral("wwwconfig.cfg"), c.www);
        in.load(QStringLiteral("myserver"));
        EXPECT_EQ(in.fakeProcesses.boundPath, in.path(QStringLiteral("console.log")));
        EXPECT_EQ(in.fakeProcesses.boundBytes, c.bytes);
    }
}
