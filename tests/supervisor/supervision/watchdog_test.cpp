// The watchdog cycle, driven tick by tick against fake processes and windows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/fake/fake_desktop.h"
#include "tests/free_port.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

int count(const QStringList& log, const QString& text)
{
    return static_cast<int>(log.filter(text).size());
}

}  // namespace

TEST(Watchdog, RunningServerIsReportedAndKeptOnItsProcessors)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    s.watchdog().runCycle();
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Running.(1000)"));
    EXPECT_EQ(s.watchdog().cycles(), 1);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(in.fakeProcesses.last()->waits, std::vector<int>{0});  // the exit notifier does the waiting
    // Soft start: idle until tick 30, then the configured class.
    for (int i = 0; i < 29; ++i)
        s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.last()->priorities.back(), PriorityClass::Normal);
    EXPECT_EQ(in.fakeProcesses.last()->priorities.at(in.fakeProcesses.last()->priorities.size() - 2), PriorityClass::Idle);
}

TEST(Watchdog, IdleCyclesRedoNothingThatHasNotChanged)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    const int countsAtStart = in.instances.counts;
    for (int i = 0; i < 60; ++i)
        s.watchdog().runCycle();
    const FakeProcessState& server = *in.fakeProcesses.last();
    EXPECT_EQ(server.waits, std::vector<int>(60, 0));
    // The launch gives the soft start's idle class, tick 30 the configured one, and nothing more.
    EXPECT_EQ(server.priorities, (std::vector<PriorityClass>{PriorityClass::Idle, PriorityClass::Normal}));
    // All processors, as the server inherited them: never set.
    EXPECT_TRUE(server.affinities.empty());
    EXPECT_EQ(in.fakeProcesses.raiseChecks, 1);
    EXPECT_EQ(in.instances.counts, countsAtStart);

    // A new launch applies what it needs again.
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.raiseChecks, 2);
    EXPECT_EQ(in.fakeProcesses.last()->priorities, std::vector<PriorityClass>{PriorityClass::Idle});
}

TEST(Watchdog, EndedServerIsRestartedAfterTheDelayAndMailed)
{
    Instance in;
    in.writeSettings(settingsWith({{6, "3"}, {9, "mail.example.test"}, {10, "admin@example.test"}}));
    // The web server really binds the port: take one nobody holds.
    const QByteArray port = QByteArray::number(freePort());
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PORT " + port + "\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver +map *TKMAP=de_dust*"));
    const QDateTime before = in.clock.now();
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();

    EXPECT_GE(before.secsTo(in.clock.now()), 3);
    const QStringList log = in.logTexts();
    EXPECT_EQ(count(log, QStringLiteral("Crash - Restarting myserver +map de_dust")), 1);
    EXPECT_EQ(log.last(), QStringLiteral("Started myserver +map de_dust"));
    ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(s.pacer().restartCount(), 1);
    EXPECT_EQ(s.pacer().restartsToday(), 1);
    EXPECT_TRUE(s.watchdog().timer().isActive());

    ASSERT_EQ(in.mailNotices.size(), 1u);
    const MailNotice& mail = in.mailNotices[0];
    EXPECT_EQ(mail.server, QStringLiteral("mail.example.test"));
    EXPECT_EQ(mail.address, QStringLiteral("admin@example.test"));
    const QString folderName = in.folder.path().mid(in.folder.path().lastIndexOf(QLatin1Char('/')) + 1);
    EXPECT_EQ(mail.subject, QStringLiteral("Tallowick: Restarted Server (") + folderName + QStringLiteral(") 0.0.0.0:") + QString::fromLatin1(port));
    EXPECT_TRUE(mail.body.startsWith(QStringLiteral(
        "Tallowick has restarted your server.\r\nTotal restarts: 1\r\nRestarts Today: 1\r\n"
        "Command run: myserver +map de_dust\r\n \rLast events:\r\n")))
        << mail.body.toStdString();
    EXPECT_TRUE(mail.body.endsWith(s.log().recentLines()[10] + QStringLiteral("\r\n")));
    EXPECT_TRUE(mail.body.contains(s.log().recentLines()[0] + QStringLiteral("\r\n")));
}

TEST(Watchdog, ShortMailWithoutTheLog)
{
    Instance in;
    in.writeSettings(settingsWith({{9, "mail.example.test"}, {23, "0"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    ASSERT_EQ(in.mailNotices.size(), 1u);
    EXPECT_EQ(in.mailNotices[0].body, QStringLiteral("Tallowick: restarted myserver\r\n"));
}

// The launch keeps the password; the log, the notice, the caption and the exit question do not.
TEST(Watchdog, PasswordsOfTheCommandLineStayOutOfLogNoticeAndCaption)
{
    for (const char* emailLog : {"1", "0"}) {
        SCOPED_TRACE(emailLog);
        Instance in;
        in.writeSettings(settingsWith({{9, "mail.example.test"}, {23, emailLog}, {25, "smtp-secret"}}));
        Supervisor& s = in.load(QStringLiteral("myserver +rcon_password s3cret -sv_password=pw2 +set g_password \"a b\" -pw pw3"));
        EXPECT_EQ(in.fakeProcesses.starts.back().words,
                  (QStringList{"myserver", "+rcon_password", "s3cret", "-sv_password=pw2", "+set", "g_password", "a b", "-pw", "pw3"}));
        in.fakeProcesses.last()->end();
        s.watchdog().runCycle();

        ASSERT_EQ(in.mailNotices.size(), 1u);
        const MailNotice& mail = in.mailNotices[0];
        EXPECT_EQ(mail.password, QStringLiteral("smtp-secret"));  // the log-in itself is needed
        const QString masked = QStringLiteral("myserver +rcon_password ******** -sv_password=******** +set g_password ******** -pw ********");
        EXPECT_TRUE(mail.body.contains(masked + QStringLiteral("\r\n"))) << mail.body.toStdString();
        if (QString(emailLog) == QLatin1String("1"))
            EXPECT_TRUE(mail.body.contains(masked + QStringLiteral("\r\n \rLast events:\r\n"))) << mail.body.toStdString();
        EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Crash - Restarting ") + masked)) << in.logTexts().join(u'\n').toStdString();
        for (const QString& shown : {mail.body, mail.subject, s.log().boxText(), s.state().caption()}) {
            EXPECT_FALSE(shown.contains(QStringLiteral("s3cret"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("pw2"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("a b"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("pw3"))) << shown.toStdString();
        }
        s.confirmExit();
        ASSERT_FALSE(in.prompter.questions.empty());
        EXPECT_FALSE(in.prompter.questions.back().text.contains(QStringLiteral("s3cret")));
    }
}

TEST(Watchdog, RestartsOffForGoodLeaveTheServerStopped)
{
    Instance in;
    in.writeSettings(settingsWith({{9, "mail.example.test"}}));
    Supervisor& s = in.load(QStringLiteral("/NR myserver"));
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_TRUE(in.mailNotices.empty());
    EXPECT_TRUE(s.state().menuStartEnabled());
    EXPECT_FALSE(s.watchdog().timer().isActive());
    EXPECT_EQ(count(in.logTexts(), QStringLiteral("Crash - Restarting")), 0);
}

TEST(Watchdog, LoopCrashRuleStopsAfterTheAllowedRestarts)
{
    Instance in;
    in.writeSettings(settingsWith({{14, "5"}, {15, "3"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    for (int crash = 1; crash <= 4; ++crash) {
        in.fakeProcesses.last()->end();
        s.watchdog().runCycle();
        s.pacer().ageCrashes();  // one minute passes
    }
    EXPECT_EQ(in.fakeProcesses.starts.size(), 4u);  // the first launch and three restarts
    EXPECT_EQ(count(in.logTexts(), QStringLiteral("Crash - Restarting")), 3);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Crash - Restart disable (3 Crashes in 5 mins)")));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Loop Crashing"));
    EXPECT_TRUE(s.pacer().restartsHeld());
    EXPECT_EQ(s.pacer().recentCrashes(), 0);
    // Start clears the stop.
    s.lifecycle().requestStart();
    EXPECT_FALSE(s.pacer().restartsHeld());
    EXPECT_EQ(in.fakeProcesses.starts.size(), 5u);
}

TEST(CrashList, CountsAgesAndClears)
{
    Instance in;
    in.writeSettings(settingsWith({{14, "2"}, {15, "2"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    RestartPacer& p = s.pacer();
    const auto after = [&p](void (RestartPacer::*step)()) {
        (p.*step)();
        return p.recentCrashes();
    };
    EXPECT_EQ(after(&RestartPacer::recordCrash), 1);
    EXPECT_EQ(after(&RestartPacer::recordCrash), 2);
    EXPECT_EQ(after(&RestartPacer::recordCrash), 3);
    EXPECT_EQ(after(&RestartPacer::recordCrash), 3);  // the extra slot is never counted
    EXPECT_EQ(p.crashSlots()[3], 1);
    EXPECT_EQ(after(&RestartPacer::ageCrashes), 3);
    EXPECT_EQ(after(&RestartPacer::ageCrashes), 3);
    EXPECT_EQ(after(&RestartPacer::ageCrashes), 0);  // older than LoopMins minute changes
    p.recordCrash();
    EXPECT_EQ(after(&RestartPacer::clearCrashes), 0);
}

TEST(Watchdog, QueryFailuresRestartTwiceThenGiveUp)
{
    Instance in;
    // The log file: each stop adds entries, more than the recent lines hold.
    in.writeSettings(settingsWith({{4, "1"}, {17, "0"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    // No reply ever: the unanswered count grows by one a cycle, as the query step would make it.
    for (int cycle = 0; cycle < 200; ++cycle) {
        s.watchdog().runCycle();
        s.query().setUnanswered(s.query().facts().unansweredQueries + 1);
    }
    s.log().flush();
    const QStringList log = QString::fromLatin1(contents(in.path(QStringLiteral("Tallowick.log")))).split(QStringLiteral("\r\n"));
    EXPECT_EQ(count(log, QStringLiteral("Frozen - Query Checks failed - Force close myserver")), 2);
    EXPECT_EQ(count(log, QStringLiteral("Query Checking failure? Query restart disabled")), 1);
    EXPECT_EQ(s.query().facts().failureStage, 3);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 3u);
}

TEST(Watchdog, UnansweredWindowIsForceClosedOnlyAfterTheGrace)
{
    Instance in;
    FakeDesktop desktop;
    desktop.list = {{77, 1000, QStringLiteral("myserver"), QStringLiteral("myserver"), false, 0, 0}};
    desktop.pingResults[77] = PingResult::NoAnswer;
    in.desktop = &desktop;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    for (int cycle = 1; cycle <= 40; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(count(in.logTexts(), QStringLiteral("Frozen - Force close")), 0);
    s.watchdog().runCycle();
    const QStringList log = in.logTexts();
    EXPECT_EQ(count(log, QStringLiteral("Frozen - Force close myserver")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Config-Exta check  0")));
    EXPECT_TRUE(log.contains(QStringLiteral("tpid ")));
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

TEST(Watchdog, WindowThatCannotBeAskedIsNeverFrozen)
{
    Instance in;
    FakeDesktop desktop;
    desktop.list = {{77, 1000, QStringLiteral("myserver"), QStringLiteral("myserver"), false, 0, 0}};
    in.desktop = &desktop;  // no ping support
    Supervisor& s = in.load(QStringLiteral("myserver"));
    for (int cycle = 0; cycle < 60; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(count(in.logTexts(), QStringLiteral("Frozen - Force close")), 0);
    EXPECT_EQ(s.watchdog().frozenCycles(), 0);
}

TEST(Watchdog, PendingCommandLineReplacesTheOldOne)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver -old"));
    s.commandLine().queueForRestart(QStringLiteral("myserver -new"), QStringLiteral("switched"));
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.back().words, (QStringList{"myserver", "-new"}));
    EXPECT_EQ(s.state().commandLine(), QStringLiteral("myserver -new"));
    EXPECT_EQ(s.commandLine().remoteStatusText(), QStringLiteral("switched"));
    EXPECT_TRUE(s.commandLine().queued().isEmpty());
}

TEST(Watchdog, UpdateToolsAreNotRelaunchedNorCountedAsCrashes)
{
    for (const char* line : {"steamcmd +login anonymous +quit", "ZIVERIVORUZARE.EXE -x", "zeltupdate -all"}) {
        SCOPED_TRACE(line);
        Instance in;
        Supervisor& s = in.load(QString::fromLatin1(line));
        in.fakeProcesses.last()->end(7);
        s.watchdog().runCycle();
        EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(count(in.logTexts(), QStringLiteral("Crash - Restarting")), 0);
        EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Finished: ") + QString::fromLatin1(line) + QStringLiteral(", exit code 7")))
            << in.logTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(s.pacer().restartCount(), 0);
        EXPECT_TRUE(in.mailNotices.empty());
    }
}

TEST(Watchdog, ForcedRestartEveryRestartMins)
{
    Instance in;
    in.writeSettings(settingsWith({{3, "60"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    for (int minute = 1; minute < 60; ++minute)
        s.onRuntimeMinute();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    s.onRuntimeMinute();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(in.fakeProcesses.processes[0]->kills, 1);
    EXPECT_EQ(s.pacer().runtimeMinutes(), 0);
    const QStringList log = in.logTexts();
    EXPECT_EQ(log.at(log.size() - 2), QStringLiteral("Closed program "));
    EXPECT_EQ(log.last(), QStringLiteral("Started myserver"));
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_TRUE(s.pacer().runtimeTimer().isActive());
}

TEST(Watchdog, StopMenuKeepsTheServerDown)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    s.lifecycle().requestStop();
    EXPECT_TRUE(s.pacer().restartsHeld());
    EXPECT_FALSE(s.watchdog().timer().isActive());
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
}

TEST(Watchdog, ExitNotifierLeavesAServerThatEndedSoonerToTheCycle)
{
    Instance in;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    in.fakeProcesses.onStart = [&](FakeProcessState& st, const StartRequest&) { st.notifierFd = fds[0]; };
    Supervisor& s = in.load(QStringLiteral("myserver"));
    // The server dies at once: its end is seen, but the relaunch waits for the regular cycle.
    in.fakeProcesses.last()->end(3);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Server ended: exit code 3 after 0 s")));
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    const QStringList log = in.logTexts();
    const qsizetype crash = log.indexOf(QStringLiteral("Crash - Restarting myserver"));
    ASSERT_GE(crash, 1);
    EXPECT_EQ(log.value(crash - 1), QStringLiteral("Server ended: exit code 3 after 0 s"));
    EXPECT_EQ(log.count(QStringLiteral("Server ended: exit code 3 after 0 s")), 1);
    s.watchdog().setFastCrashDetection(false);
    s.lifecycle().requestStop();
    close(fds[0]);
    close(fds[1]);
}
