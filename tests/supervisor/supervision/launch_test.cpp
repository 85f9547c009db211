// Launch and stop of the server: the launch line's road to a process, and back.
#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "platform/fake/fake_desktop.h"
#include "supervisor/supervision/hand_over/hand_over_record.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

QStringList words(const StartRequest& r) { return r.words; }

}  // namespace

TEST(Launch, StartsTheProcessedLineAndArmsTheWatchdog)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("zelt +map *TKAUTOMAP=bounce*"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
    const StartRequest& r = in.fakeProcesses.starts[0];
    EXPECT_EQ(r.words, (QStringList{"zelt", "+map", "bounce", "-console"}));
    EXPECT_EQ(r.outputPath, in.path(QStringLiteral("console.log")));
    EXPECT_EQ(r.priority, PriorityClass::Idle);
    EXPECT_EQ(s.state().launchLine(), QStringLiteral("zelt +map bounce -console"));
    EXPECT_EQ(s.commandLine().launched(), QStringLiteral("zelt +map bounce -console"));
    EXPECT_EQ(s.state().caption(), QStringLiteral("Tallowick V0.95b->zelt +map bounce -console"));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Starting"));
    EXPECT_FALSE(s.state().menuStartEnabled());
    EXPECT_TRUE(s.state().menuStopEnabled());
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_EQ(s.watchdog().timer().interval(), 5000);
    EXPECT_FALSE(s.pacer().runtimeTimer().isActive());
    EXPECT_EQ(s.lifecycle().pid(), 1000);
    EXPECT_EQ(in.logTexts().last(), QStringLiteral("Started zelt +map bounce -console"));
    EXPECT_EQ(in.fakeProcesses.last()->priorities, std::vector<PriorityClass>{PriorityClass::Idle});
}

TEST(Launch, AdjustsKnownPrograms)
{
    const struct { const char* line; const char* started; } cases[] = {
        {"zelt -CONSOLE -game x", "zelt -CONSOLE -game x"},
        {"/srv/hl/zelt -game x", "/srv/hl/zelt -game x -console"},
        {"/srv/hl/ZELT.EXE", "/srv/hl/ZELT.EXE -console"},
        {"srcds_run -game tf", "srcds_run -game tf -console"},
        {"srcds.exe -Console", "srcds.exe -Console"},
        {"bf2ccd.exe +x", "bf2ccd.exe +x -noquitprompts"},
        {"myserver -port 1", "myserver -port 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Instance in;
        in.load(QString::fromLatin1(c.line));
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(in.fakeProcesses.starts[0].words.join(QLatin1Char(' ')), QString::fromLatin1(c.started));
    }
}

TEST(Launch, WarnsAboutProgramsThatMisbehave)
{
    Instance in;
    QStringList lines(26, QStringLiteral("0"));
    lines[1] = QStringLiteral("2");  // hidden server window
    lines[6] = QStringLiteral("5");
    in.writeSettings(lines);
    in.load(QStringLiteral("nwserver.exe run.bat steam.exe"));
    const QStringList log = in.logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: NWServer starting Minimized/Hidden may not work - change in tallowick config")));
    EXPECT_FALSE(log.contains(QStringLiteral("WARNING: NWServer may not work starting minimized - change in tallowick config")));
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: a .BAT file will not work correctly here: run a program or a shell script instead")));
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: steam.exe will not work correctly. Stand alone servers required for correct operation. (these are a free download)")));
}

TEST(Launch, PreRunCommandAlternatesWithTheServer)
{
    Instance in;
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PRERUN update.sh --quick\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver -port 1"));
    s.lifecycle().launchServer();
    s.lifecycle().launchServer();
    ASSERT_EQ(in.fakeProcesses.starts.size(), 3u);
    EXPECT_EQ(words(in.fakeProcesses.starts[0]), (QStringList{"update.sh", "--quick"}));
    EXPECT_EQ(words(in.fakeProcesses.starts[1]), (QStringList{"myserver", "-port", "1"}));
    EXPECT_EQ(words(in.fakeProcesses.starts[2]), (QStringList{"update.sh", "--quick"}));
}

TEST(Launch, RunMarkerStartsTheProgramInTheMarkersFolder)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("srv")));
    const QString srv = in.path(QStringLiteral("srv"));
    in.load(srv + QStringLiteral("/TK_RUN.EXE ./myserver -x"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(in.fakeProcesses.starts[0].workingFolder, srv);
    EXPECT_EQ(words(in.fakeProcesses.starts[0]), (QStringList{srv + QStringLiteral("/./myserver"), "-x"}));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Path set to: ") + srv));
}

TEST(Launch, SecondLaunchDuringAWaitIsIgnored)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("cod")));
    in.writeFileIn(QStringLiteral("cod/__CoDMP"), "");
    Supervisor& s = in.make(QStringLiteral("./cod/cod_lnxded +set net_port 28960"));
    int nested = 0;
    in.wait.duringWait = [&] {
        ++nested;
        s.lifecycle().launchServer();
    };
    s.startUp();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("cod/__CoDMP"))));
    EXPECT_TRUE(in.logTexts().contains(in.path(QStringLiteral("cod/")) + QStringLiteral("__CoDMP - found and removed")));
    // The guard is released: the next launch goes through.
    s.lifecycle().launchServer();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

TEST(Launch, UnstartableProgramStartsNothingAndIsTriedAgain)
{
    const struct { const char* line; int error; const char* reason; } cases[] = {
        {"missing-program -x", ENOENT, "No such file or directory"},
        {"myserver 'unbalanced", 0, "unbalanced quotes in the command line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Instance in;
        in.fakeProcesses.startError = c.error;
        Supervisor& s = in.load(QString::fromLatin1(c.line));
        const QStringList log = in.logTexts();
        EXPECT_EQ(log.at(log.size() - 2),
                  QStringLiteral("Unable to start ") + QString::fromLatin1(c.line) + QStringLiteral(" Please check command line"));
        EXPECT_EQ(log.last(), QStringLiteral("Start failed: ") + QString::fromLatin1(c.reason));
        EXPECT_EQ(s.state().statusText(), QStringLiteral("Error Starting Program"));
        EXPECT_TRUE(s.state().menuStartEnabled());
        EXPECT_FALSE(s.state().menuStopEnabled());
        EXPECT_TRUE(s.watchdog().timer().isActive());
        EXPECT_TRUE(s.lifecycle().retryingStart());
        EXPECT_EQ(s.state().caption(), QStringLiteral("Tallowick V0.95b"));
        EXPECT_EQ(s.lifecycle().pid(), 0);
    }
}

TEST(Launch, PriorityWithoutSoftStartAndARefusal)
{
    Instance in;
    QStringList lines(26, QStringLiteral("0"));
    lines[4] = QStringLiteral("2");   // high
    lines[6] = QStringLiteral("5");
    lines[19] = QStringLiteral("1");  // no soft start
    in.writeSettings(lines);
    in.fakeProcesses.onStart = [](FakeProcessState& p, const StartRequest&) { p.priorityError = EPERM; };
    in.load(QStringLiteral("myserver"));
    EXPECT_EQ(in.fakeProcesses.starts[0].priority, PriorityClass::High);
    EXPECT_EQ(in.logTexts().filter(QStringLiteral("Priority change refused")).size(), 1);
}

TEST(Launch, HandOverAdoptsTheRunningServer)
{
    Instance in;
    const QString record = in.programFolder.path() + QStringLiteral("/prog1.dat");
    ASSERT_TRUE(writeFile(record, encodeHandOverRecord({4321, 777, {}})).ok());
    ASSERT_TRUE(writeFile(in.programFolder.path() + QStringLiteral("/tkcmdline1.dat"), "myserver -port 1\r\n").ok());
    in.fakeProcesses.adoptable[4321] = 777;
    Supervisor& s = in.load(QStringLiteral("/UPTK1 "));
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
    ASSERT_EQ(in.fakeProcesses.adopts.size(), 1u);
    EXPECT_EQ(s.lifecycle().pid(), 4321);
    ASSERT_NE(s.lifecycle().server(), nullptr);
    EXPECT_EQ(s.handOver().slot(), 0);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(in.logTexts().last(), QStringLiteral("Resumed myserver -port 1"));
    EXPECT_TRUE(s.watchdog().timer().isActive());
}

TEST(Stop, KillsTheTreeAndShowsStopped)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    QStringList labels;
    QObject::connect(&s.state(), &SupervisorState::statusTextChanged, [&] { labels << s.state().statusText(); });
    s.lifecycle().stopServer();
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
    EXPECT_EQ(labels, (QStringList{"Stopping Program...", "Killing Tree.", "Tree Killed", "Program Stopped"}));
    EXPECT_EQ(in.logTexts().last(), QStringLiteral("Closed program "));
    EXPECT_TRUE(s.state().menuStartEnabled());
    EXPECT_FALSE(s.state().menuStopEnabled());
    // RestartMins 0: the watchdog stays armed and treats the end as a crash.
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_EQ(s.lifecycle().pid(), 1000);
}

TEST(Stop, ForcedRestartIntervalDisarmsBothTimers)
{
    Instance in;
    QStringList lines(26, QStringLiteral("0"));
    lines[2] = QStringLiteral("30");
    lines[6] = QStringLiteral("5");
    in.writeSettings(lines);
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_TRUE(s.pacer().runtimeTimer().isActive());
    s.lifecycle().stopServer();
    EXPECT_FALSE(s.pacer().runtimeTimer().isActive());
    EXPECT_FALSE(s.watchdog().timer().isActive());
}

TEST(Stop, NothingRunningStillLogsAndSkipsTheScan)
{
    Instance in;
    Supervisor& s = in.load();
    QStringList labels;
    QObject::connect(&s.state(), &SupervisorState::statusTextChanged, [&] { labels << s.state().statusText(); });
    s.lifecycle().stopServer();
    EXPECT_EQ(labels, (QStringList{"Stopping Program...", "Program Stopped"}));
    EXPECT_EQ(in.logTexts().last(), QStringLiteral("Closed program "));
}

TEST(Affinity, ChosenProcessorsOnlyDuringStart)
{
    Instance in;
    QStringList lines(26, QStringLiteral("0"));
    lines[6] = QStringLiteral("5");
    lines[15] = QStringLiteral("2");
    lines[25] = QStringLiteral("1");
    in.writeSettings(lines);
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_EQ(in.fakeProcesses.last()->affinities, std::vector<quint32>{2});
    s.watchdog().setCycles(29);
    s.lifecycle().applyAffinity();
    EXPECT_EQ(in.fakeProcesses.last()->affinities.back(), 0xFu);
    EXPECT_EQ(s.limits().processMask(), 0xFu);
}

TEST(Affinity, CallOfDutyStartsOnTheFirstProcessor)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("cod_lnxded +set net_port 28960"));
    EXPECT_EQ(in.fakeProcesses.last()->affinities, std::vector<quint32>{1});
    s.watchdog().setCycles(5);
    s.lifecycle().applyAffinity();
    EXPECT_EQ(in.fakeProcesses.last()->affinities.back(), 0xFu);
}

TEST(Reinstall, RefillsTheServerFolderFromTheNamedOne)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("srv/sub")));
    in.writeFileIn(QStringLiteral("srv/old.txt"), "x");
    in.writeFileIn(QStringLiteral("srv/sub/deep.txt"), "x");
    const QString srv = in.path(QStringLiteral("srv"));
    in.load(srv + QStringLiteral("/TK_REINSTALL.EXE /clean copy"));
    EXPECT_TRUE(QDir(srv).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(words(in.fakeProcesses.starts[0]), (QStringList{"cp", "-a", "-f", "/clean copy/.", "."}));
    EXPECT_EQ(in.fakeProcesses.starts[0].workingFolder, srv);
}

TEST(Reinstall, NeverCleansTheInstanceOrAboveIt)
{
    Instance in;
    in.writeFileIn(QStringLiteral("keep.txt"), "x");
    Supervisor& s = in.load(in.folder.path() + QStringLiteral("/TK_REINSTALL.EXE /clean"));
    EXPECT_TRUE(QFile::exists(in.path(QStringLiteral("keep.txt"))));
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Error Starting Program"));
    for (const QString& folder : {QStringLiteral("/"), QDir::homePath(), QFileInfo(in.folder.path()).absolutePath()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(s.lifecycle().wipeServerFolder(folder));
    }
}

TEST(Reinstall, LineWithoutAFolderCleansNothing)
{
    Instance in;
    ASSERT_TRUE(QDir(in.folder.path()).mkpath(QStringLiteral("old")));
    in.writeFileIn(QStringLiteral("old/keep.txt"), "x");
    Supervisor& s = in.load(in.path(QStringLiteral("old")) + QStringLiteral("/myserver"));
    // The previous launch left its folder behind; a marker line without one must not wipe it.
    s.state().setCommandLine(QStringLiteral("TK_REINSTALL.EXE /clean"));
    s.lifecycle().launchServer();
    EXPECT_TRUE(QFile::exists(in.path(QStringLiteral("old/keep.txt"))));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Reinstall refused: the command line names no server folder")));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Error Starting Program"));
}

TEST(Windows, FoundByOwnerAndTitleAndAskedToClose)
{
    Instance in;
    FakeDesktop desktop;
    desktop.requestsRemoveWindow = true;
    desktop.list = {{1, 50, QStringLiteral("Top"), {}, false, 0, 0},
                    {2, 1000, QStringLiteral("zelt server"), {}, false, 0, 0},
                    {3, 1000, QStringLiteral("Zelt Server 1"), {}, false, 0, 0}};
    in.desktop = &desktop;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_EQ(s.windows().windowOfProcess(50), 1u);
    EXPECT_EQ(s.windows().windowOfProcess(77), 0u);
    EXPECT_EQ(s.windows().windowTitled(QStringLiteral("Zelt")), 3u);
    EXPECT_EQ(s.windows().windowTitled(QStringLiteral("nothing")), 0u);
    s.windows().closeWindowsOf(1000);
    EXPECT_EQ(desktop.callsOf("close"), (std::vector<WindowId>{2, 3}));
    s.windows().closeWindowTitled(QStringLiteral("Top"));
    EXPECT_EQ(desktop.callsOf("close").back(), 1u);
}

namespace {

bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

}  // namespace

TEST(RealProcesses, StopTakesTheServerAndItsChildren)
{
    Instance in;
    in.useRealProcesses();
    const QString childFile = in.path(QStringLiteral("child.pid"));
    Supervisor& s = in.load(QStringLiteral("/bin/sh -c 'sleep 30 & echo $! > ") + childFile + QStringLiteral("; wait'"));
    ASSERT_NE(s.lifecycle().pid(), 0);
    qint64 child = 0;
    for (int i = 0; i < 200 && child == 0; ++i) {
        child = contents(childFile).trimmed().toLongLong();
        QThread::msleep(10);
    }
    ASSERT_NE(child, 0);
    EXPECT_TRUE(alive(s.lifecycle().pid()));
    s.lifecycle().stopServer();
    EXPECT_FALSE(alive(s.lifecycle().pid()));
    for (int i = 0; i < 200 && alive(child); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(alive(child));
}

TEST(RealProcesses, AffinityReadsBackFromTheKernel)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    if (!CPU_ISSET(0, &set) || !CPU_ISSET(1, &set))
        GTEST_SKIP() << "needs processors 1 and 2";
    Instance in;
    in.useRealProcesses();
    QStringList lines(26, QStringLiteral("0"));
    lines[6] = QStringLiteral("5");
    lines[15] = QStringLiteral("2");
    lines[25] = QStringLiteral("1");
    in.writeSettings(lines);
    Supervisor& s = in.load(QStringLiteral("/bin/sleep 30"));
    ASSERT_NE(s.lifecycle().pid(), 0);
    auto mask = [&] {
        cpu_set_t got;
        CPU_ZERO(&got);
        sched_getaffinity(static_cast<pid_t>(s.lifecycle().pid()), sizeof got, &got);
        return got;
    };
    cpu_set_t during = mask();
    EXPECT_EQ(CPU_COUNT(&during), 1);
    EXPECT_TRUE(CPU_ISSET(1, &during));
    s.watchdog().setCycles(29);
    s.lifecycle().applyAffinity();
    cpu_set_t after = mask();
    EXPECT_TRUE(CPU_EQUAL(&after, &set));
    s.lifecycle().stopServer();
}

TEST(Launch, SoftStartNeedsTheRightToRaiseLater)
{
    Instance in;
    in.fakeProcesses.raisable = false;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_EQ(in.fakeProcesses.starts[0].priority, PriorityClass::Normal);
    const QStringList first = in.logTexts().filter(QStringLiteral("Soft start skipped: raising the priority later needs CAP_SYS_NICE"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].contains(QLatin1String("SoftStartOff to 1"))) << first[0].toStdString();
    // Every launch of the run meets the same missing right: the one entry says it.
    QStringList later;
    QObject::connect(&s.log(), &EventLog::logged, [&](const QString& line) { later << line; });
    s.lifecycle().stopServer();
    s.lifecycle().launchServer();
    ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(in.fakeProcesses.starts[1].priority, PriorityClass::Normal);
    EXPECT_TRUE(later.filter(QStringLiteral("Soft start skipped")).isEmpty()) << later.join(QLatin1Char('\n')).toStdString();
}
