// The schedule inside the real engine on fake platform services: start-up, the watchdog's
// restart hook and pending line, the restart delay, disable mode, loop-crash ageing, log trim.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>

#include "tests/free_port.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

QStringList words(const StartRequest& request)
{
    return request.words;
}

// Ticks the schedule every 20 s of the fake clock.
void runSchedule(Instance& in, int seconds)
{
    for (int t = 0; t < seconds; t += 20) {
        in.clock.advanceMs(20000);
        in.engine->schedule().onTick();
    }
}

QString run(Supervisor& s, const QString& command)
{
    QString c = command;
    s.schedule().executeCommand(c);
    return c;
}

}  // namespace

TEST(ScheduleEngine, StartWaitsTheRestartDelayOnlyForARunningServer)
{
    Instance in;
    in.writeSettings(settingsWith({{6, "10"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);

    QDateTime before = in.clock.now();
    run(s, QStringLiteral("START"));
    EXPECT_GE(before.secsTo(in.clock.now()), 10);
    EXPECT_LE(before.secsTo(in.clock.now()), 11);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(in.fakeProcesses.processes[0]->kills, 1);
    EXPECT_FALSE(s.pacer().restartsHeld());

    s.lifecycle().requestStop();
    before = in.clock.now();
    run(s, QStringLiteral("START"));
    EXPECT_LT(before.secsTo(in.clock.now()), 1);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 3u);
}

TEST(ScheduleEngine, OneShotLineComesBackAtTheNextRestart)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver -main"));
    s.commandLine().setRemoteStatusText(QStringLiteral("Deathmatch"));
    run(s, QStringLiteral("-S:myserver -once"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(words(in.fakeProcesses.starts[1]), (QStringList{"myserver", "-once"}));
    EXPECT_EQ(s.commandLine().queued(), QStringLiteral("myserver -main"));

    s.commandLine().setRemoteStatusText(QStringLiteral("Once"));
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    ASSERT_EQ(in.fakeProcesses.starts.size(), 3u);
    EXPECT_EQ(words(in.fakeProcesses.starts[2]), (QStringList{"myserver", "-main"}));
    EXPECT_EQ(s.commandLine().remoteStatusText(), QStringLiteral("Deathmatch"));
    EXPECT_TRUE(s.commandLine().queued().isEmpty());
}

TEST(ScheduleEngine, RestartHookRunsTheNextLineOfTheRotationFile)
{
    Instance in;
    in.writeFileIn(QStringLiteral("schedule.txt"), "98 98 98 98 98 -R:maps.dat\r\n");
    in.writeFileIn(QStringLiteral("maps.dat"), "myserver -map a\r\n<Second>myserver -map b\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver -first"));
    QStringList launched;
    for (int crash = 0; crash < 3; ++crash) {
        in.fakeProcesses.last()->end();
        s.watchdog().runCycle();
        launched << words(in.fakeProcesses.starts.back()).join(QLatin1Char(' '));
    }
    EXPECT_EQ(launched, (QStringList{"myserver -map b", "myserver -map a", "myserver -map b"}));
    EXPECT_EQ(s.commandLine().remoteStatusText(), QStringLiteral("Second"));
    EXPECT_EQ(in.logTexts().filter(QStringLiteral("Crash - Restarting")).size(), 3);
    EXPECT_TRUE(s.watchdog().timer().isActive());
}

TEST(ScheduleEngine, StartUpWithoutCommandLineRunsTheStartHookOrThePastCommand)
{
    const struct {
        const char* name;
        const char* schedule;
        QTime now;
        QStringList launched;
    } cases[] = {
        {"start hook", "0 8 * * * myserver -day\r\n99 99 99 99 99 myserver -hook\r\n", QTime(10, 0), {"myserver", "-hook"}},
        {"morning line at 10:00", "0 8 * * * myserver -day\r\n0 23 * * * myserver -night\r\n", QTime(10, 0),
         {"myserver", "-day"}},
        {"evening line at 23:30", "0 8 * * * myserver -day\r\n0 23 * * * myserver -night\r\n", QTime(23, 30),
         {"myserver", "-night"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        in.clock.set(QDateTime(QDate(2026, 12, 24), c.now));
        in.writeFileIn(QStringLiteral("schedule.txt"), c.schedule);
        Supervisor& s = in.load();
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(words(in.fakeProcesses.starts[0]), c.launched);
        EXPECT_TRUE(in.prompter.questions.empty());  // a schedule is no empty instance
        EXPECT_FALSE(s.pacer().restartsHeld());
        // The minute the search looked at is not run again.
        runSchedule(in, 40);
        EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    }
}

TEST(ScheduleEngine, DisableAndEnableGoThroughTheControlFile)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    run(s, QStringLiteral("DISABLE"));
    EXPECT_TRUE(fileExistsNoCase(in.folder.path(), QStringLiteral("disable.cmd")));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(s.controlFiles().disabled(), true);
    EXPECT_TRUE(s.state().menuStartEnabled());
    run(s, QStringLiteral("DISABLE"));  // already disabled: nothing
    EXPECT_TRUE(fileExistsNoCase(in.folder.path(), QStringLiteral("disable.cmd")));

    // A start while disabled stays a stop.
    run(s, QStringLiteral("myserver -new"));
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);

    run(s, QStringLiteral("ENABLE"));
    EXPECT_FALSE(fileExistsNoCase(in.folder.path(), QStringLiteral("disable.cmd")));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(s.controlFiles().disabled(), false);
    ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(words(in.fakeProcesses.starts[1]), (QStringList{"myserver", "-new"}));
    run(s, QStringLiteral("ENABLE"));  // not disabled: nothing
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

TEST(ScheduleEngine, StopEventOrdersAnotherInstance)
{
    auto registry = std::make_shared<MemoryRegistryStore>();
    auto tally = std::make_shared<int>(0);
    Instance a(registry, tally), b(registry, tally);
    a.writeFileIn(QStringLiteral("schedule.txt"), "98 98 98 1 0 TKCMDSTOP " + QFile::encodeName(b.folder.path()) + "/\r\n");
    Supervisor& sa = a.load(QStringLiteral("myserver -a"));
    Supervisor& sb = b.load(QStringLiteral("myserver -b"));
    sa.lifecycle().requestStop();
    EXPECT_TRUE(QFile::exists(b.path(QStringLiteral("STOP.Cmd"))));
    sb.controlFiles().checkControlFiles();
    EXPECT_TRUE(sb.state().menuStartEnabled());
    EXPECT_EQ(b.fakeProcesses.last()->kills, 1);
    EXPECT_FALSE(QFile::exists(b.path(QStringLiteral("STOP.Cmd"))));
}

TEST(ScheduleEngine, CrashesFurtherApartThanLoopMinsNeverStopTheServer)
{
    const struct {
        int secondsApart;
        bool stopped;
    } cases[] = {{150, false}, {20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsApart);
        Instance in;
        in.writeSettings(settingsWith({{14, "1"}, {15, "2"}}));
        Supervisor& s = in.load(QStringLiteral("myserver"));
        for (int crash = 0; crash < 6 && !s.pacer().restartsHeld(); ++crash) {
            runSchedule(in, c.secondsApart);
            in.fakeProcesses.last()->end();
            s.watchdog().runCycle();
        }
        EXPECT_EQ(in.logTexts().contains(QStringLiteral("Crash - Restart disable (2 Crashes in 1 mins)")), c.stopped);
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.stopped ? 3u : 7u);
    }
}

TEST(ScheduleEngine, LogIsTrimmedOnceADayOnALongRun)
{
    Instance in;
    in.writeSettings(settingsWith({{4, "1"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    auto lines = [&] { return contents(s.log().logFilePath()).count("\r\n"); };
    s.schedule().onTick();  // the first tick trims
    for (int day = 0; day < 3; ++day) {
        for (int i = 0; i < 2500; ++i)
            s.log().append(QStringLiteral("filler"));
        runSchedule(in, 3600);  // the same day: the log grows
        EXPECT_GT(lines(), EventLog::kTrimLines);
        in.clock.set(QDateTime(in.clock.now().date().addDays(1), QTime(0, 0, 1)));
        s.schedule().onTick();
        EXPECT_EQ(lines(), EventLog::kTrimLines);
    }
}

TEST(ScheduleEngine, WebPortChangeMovesTheWebServerWithinAMinute)
{
    const quint16 before = freePort();
    const quint16 after = freePort();
    Instance in;
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(before) + "\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_TRUE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running on port: %1 ").arg(before)));
    runSchedule(in, 60);
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(after) + "\r\n");
    runSchedule(in, 60);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Webserver port changing from %1 to  %2").arg(before).arg(after)));
    EXPECT_TRUE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running on port: %1 ").arg(after)));
    EXPECT_EQ(s.remoteAccess().port, after);

    // Port 0 stops it; a port again starts it.
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "' no web access\r\n");
    runSchedule(in, 60);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Webserver port changed to 0, stopping webserver")));
    EXPECT_EQ(s.web().webServerStatus(), QStringLiteral("Webserver not running"));
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(before) + "\r\n");
    runSchedule(in, 60);
    EXPECT_TRUE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running on port: %1 ").arg(before)));
    s.shutDown();
}

TEST(ScheduleEngine, PreStartOrdersGiveTheOthersFiveSecondsBeforeTheLaunch)
{
    QTemporaryDir other;
    Instance in;
    in.writeFileIn(QStringLiteral("schedule.txt"),
                   "98 98 98 2 0 TKCMDSTOP " + QFile::encodeName(other.path()) + "/\r\n98 98 98 0 0 TKCMDSTART "
                       + QFile::encodeName(other.path()) + "/\r\n");
    bool orderedBeforeLaunch = false;
    in.fakeProcesses.onStart = [&](FakeProcessState&, const StartRequest&) {
        orderedBeforeLaunch = QFile::exists(other.path() + QStringLiteral("/STOP.Cmd"))
                              && !QFile::exists(other.path() + QStringLiteral("/START.Cmd"));
    };
    in.load(QStringLiteral("myserver"));
    EXPECT_TRUE(orderedBeforeLaunch);
    EXPECT_EQ(in.wait.waits, std::vector<int>{5000});
    EXPECT_TRUE(QFile::exists(other.path() + QStringLiteral("/START.Cmd")));
}

TEST(ScheduleEngine, WebServerThatFailedToStartIsTriedAgainEachMinute)
{
    const quint16 port = freePort();
    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::AnyIPv4, port));
    Instance in;
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(port) + "\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver"));
    EXPECT_FALSE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running")));
    runSchedule(in, 60);
    EXPECT_FALSE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running")));
    squatter.reset();
    runSchedule(in, 60);
    EXPECT_TRUE(s.web().webServerStatus().startsWith(QStringLiteral("Webserver running on port: %1 ").arg(port)));
    s.shutDown();
}
