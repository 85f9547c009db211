// The schedule's commands in the real engine on a fake clock: a stop that wins over a waiting
// START, the maintenance window the start-up search finds, one-shots and the pre-run command
// that end as planned, a rotation file that is not there, and the summer-time changes.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QTimeZone>

#include "common/text/folder_names.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

QString line(const StartRequest& request)
{
    return request.words.join(QLatin1Char(' '));
}

QString run(Supervisor& s, const QString& command)
{
    QString c = command;
    s.schedule().executeCommand(c);
    return c;
}

int countContaining(const QStringList& texts, const QString& part)
{
    return static_cast<int>(texts.filter(part).size());
}

// The test's working folder is the supervisor's: a launch may change it.
struct KeepWorkingFolder {
    QString folder = currentFolder();
    ~KeepWorkingFolder() { enterFolder(folder); }
};

}  // namespace

TEST(ScheduledStart, AStopDuringTheRestartDelayCancelsIt)
{
    const struct {
        const char* name;
        std::function<void(Instance&, Supervisor&)> stop;
        bool ends;
    } cases[] = {
        {"stop.cmd",
         [](Instance& in, Supervisor& s) {
             in.writeFileIn(QStringLiteral("stop.cmd"), "");
             s.controlFiles().checkControlFiles();
         },
         false},
        {"disable.cmd",
         [](Instance& in, Supervisor& s) {
             in.writeFileIn(QStringLiteral("disable.cmd"), "");
             s.controlFiles().checkControlFiles();
         },
         false},
        {"menu or web stop", [](Instance&, Supervisor& s) { s.lifecycle().requestStop(); }, false},
        {"shut-down",
         [](Instance& in, Supervisor& s) {
             in.writeFileIn(QStringLiteral("shutdown.cmd"), "");
             s.controlFiles().checkControlFiles();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        in.writeSettings(settingsWith({{6, "30"}}));
        in.writeFileIn(QStringLiteral("schedule.txt"), "* * * * * START\r\n");
        Supervisor& s = in.load(QStringLiteral("myserver"));
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);

        const QDateTime begun = in.clock.now();
        bool stopped = false;
        in.wait.duringWait = [&] {
            if (!stopped && begun.secsTo(in.clock.now()) >= 5) {
                stopped = true;
                c.stop(in, s);
            }
        };
        in.clock.advanceMs(20000);
        s.schedule().onTick();
        in.wait.duringWait = nullptr;

        EXPECT_TRUE(stopped);
        EXPECT_EQ(in.fakeProcesses.starts.size(), 1u) << in.logTexts().join(QLatin1Char('\n')).toStdString();
        // The wait ends with the stop, not 30 s later.
        EXPECT_LT(begun.secsTo(in.clock.now()), 20 + 10);
        if (c.ends)
            continue;
        EXPECT_TRUE(s.state().menuStartEnabled());
        EXPECT_TRUE(s.pacer().restartsHeld());
        EXPECT_EQ(countContaining(in.logTexts(), QStringLiteral("START cancelled")), 1);
    }
}

TEST(ScheduledStart, WithoutAStopItStartsAfterTheDelay)
{
    Instance in;
    in.writeSettings(settingsWith({{6, "30"}}));
    Supervisor& s = in.load(QStringLiteral("myserver"));
    const QDateTime begun = in.clock.now();
    run(s, QStringLiteral("START"));
    EXPECT_GE(begun.secsTo(in.clock.now()), 30);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_FALSE(s.pacer().restartsHeld());
}

TEST(StartUpSearch, KeepsTheMaintenanceWindowItFinds)
{
    const struct {
        const char* name;
        const char* schedule;
        bool restartedAfterAKill;
    } cases[] = {
        {"RESTARTOFF after the line", "38 21 * * * myserver -night\r\n45 21 * * * RESTARTOFF\r\n", false},
        {"RESTARTON after that", "38 21 * * * myserver -night\r\n45 21 * * * RESTARTOFF\r\n47 21 * * * RESTARTON\r\n", true},
        {"RESTARTOFF before the line", "30 21 * * * RESTARTOFF\r\n38 21 * * * myserver -night\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        in.clock.set(QDateTime(QDate(2026, 12, 24), QTime(21, 48, 5)));
        in.writeFileIn(QStringLiteral("schedule.txt"), c.schedule);
        Supervisor& s = in.load();
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(line(in.fakeProcesses.starts[0]), QStringLiteral("myserver -night"));
        EXPECT_EQ(s.pacer().restartsHeld(), !c.restartedAfterAKill);

        in.fakeProcesses.last()->end(0, 9);
        s.watchdog().runCycle();
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.restartedAfterAKill ? 2u : 1u);
        // Nor does the next minute's tick undo it.
        for (int t = 0; t < 3; ++t) {
            in.clock.advanceMs(20000);
            s.schedule().onTick();
        }
        EXPECT_EQ(in.fakeProcesses.starts.size(), c.restartedAfterAKill ? 2u : 1u);
    }
}

TEST(PlannedRuns, OneShotEndsAsPlannedAndTheServerComesBackInItsFolder)
{
    const KeepWorkingFolder keep;
    Instance in;
    QTemporaryDir toolFolder;
    ASSERT_EQ(enterFolder(in.folder.path()), 0);
    in.writeSettings(settingsWith({{9, "mail.example.test"}, {14, "5"}, {15, "2"}}));
    Supervisor& s = in.load(QStringLiteral("myserver -main"));
    const QString instance = currentFolder();
    ASSERT_EQ(in.fakeProcesses.starts[0].workingFolder, instance);

    for (const char* oneShot : {"-S:%1/steamcmd +login anonymous +quit", "%1/steamcmd.sh +app_update 90 +quit"}) {
        const QString command = QString::fromLatin1(oneShot).arg(toolFolder.path());
        SCOPED_TRACE(command.toStdString());
        const size_t before = in.fakeProcesses.starts.size();
        run(s, command);
        ASSERT_EQ(in.fakeProcesses.starts.size(), before + 1);
        EXPECT_EQ(in.fakeProcesses.starts.back().workingFolder, QDir(toolFolder.path()).canonicalPath());

        in.fakeProcesses.last()->end(0);
        s.watchdog().runCycle();
        ASSERT_EQ(in.fakeProcesses.starts.size(), before + 2);
        EXPECT_EQ(line(in.fakeProcesses.starts.back()), QStringLiteral("myserver -main"));
        EXPECT_EQ(in.fakeProcesses.starts.back().workingFolder, instance);
        EXPECT_EQ(currentFolder(), instance);
        const QString shot = command.startsWith(QLatin1String("-S:")) ? command.mid(3) : command;
        EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Finished: ") + shot + QStringLiteral(", exit code 0")))
            << in.logTexts().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(countContaining(in.logTexts(), QStringLiteral("Crash - Restarting")), 0);
    EXPECT_EQ(s.pacer().restartCount(), 0);
    EXPECT_EQ(s.pacer().recentCrashes(), 0);
    EXPECT_TRUE(in.mailNotices.empty());
}

TEST(PlannedRuns, ThePreRunCommandsEndIsNoCrash)
{
    Instance in;
    in.writeSettings(settingsWith({{9, "mail.example.test"}, {14, "5"}, {15, "2"}}));
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "PRERUN myprep -x\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver -main"));
    ASSERT_EQ(line(in.fakeProcesses.starts.at(0)), QStringLiteral("myprep -x"));
    in.fakeProcesses.last()->end(3);
    s.watchdog().runCycle();
    ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(line(in.fakeProcesses.starts[1]), QStringLiteral("myserver -main"));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Finished: myprep -x, exit code 3")));
    EXPECT_EQ(s.pacer().recentCrashes(), 0);
    EXPECT_EQ(s.pacer().restartCount(), 0);

    // The server's own end is a crash; the pre-run command runs again before it.
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(line(in.fakeProcesses.starts.at(2)), QStringLiteral("myprep -x"));
    EXPECT_EQ(s.pacer().recentCrashes(), 1);
    EXPECT_EQ(s.pacer().restartCount(), 1);
    EXPECT_EQ(in.mailNotices.size(), 1u);

    // A new line while the pre-run command runs: it runs the pre-run command again, then the
    // new line, never the line held back before.
    run(s, QStringLiteral("myserver -new"));
    EXPECT_EQ(line(in.fakeProcesses.starts.at(3)), QStringLiteral("myprep -x"));
    in.fakeProcesses.last()->end(0);
    s.watchdog().runCycle();
    EXPECT_EQ(line(in.fakeProcesses.starts.at(4)), QStringLiteral("myserver -new"));

    // Two crashes of the server itself reach the loop-crash limit of 2; the pre-run command's
    // end between them does not trip it, the server's next end does.
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(s.pacer().recentCrashes(), 2);
    in.fakeProcesses.last()->end(0);
    s.watchdog().runCycle();
    ASSERT_EQ(in.fakeProcesses.starts.size(), 7u);
    EXPECT_EQ(line(in.fakeProcesses.starts[6]), QStringLiteral("myserver -new"));
    EXPECT_EQ(countContaining(in.logTexts(), QStringLiteral("Crash - Restart disable")), 0);
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 7u);
    EXPECT_EQ(countContaining(in.logTexts(), QStringLiteral("Crash - Restart disable (2 Crashes in 5 mins)")), 1);
}

TEST(RotationFile, AMissingFileLeavesRestartsOnAndSaysSo)
{
    Instance in;
    // Month 12, not "*": a line of five "*" would be the restart hook as well.
    in.writeFileIn(QStringLiteral("schedule.txt"), "* * * * 12 -R:maps.dat\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver"));
    in.clock.advanceMs(20000);
    s.schedule().onTick();
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("ERROR: Missing Rotation File ") + in.path(QStringLiteral("maps.dat"))));
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_FALSE(s.pacer().restartsHeld());
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

namespace {

// Ticks every 20 s from `from` (Berlin time) until `until` has passed, and notes each start's
// line with the wall-clock minute it came in.
QStringList startsBetween(const QDateTime& from, const QDateTime& until, const char* schedule)
{
    Instance in;
    in.clock.set(from);
    in.writeFileIn(QStringLiteral("schedule.txt"), schedule);
    Supervisor& s = in.load(QStringLiteral("myserver -first"));
    QStringList starts;
    size_t seen = in.fakeProcesses.starts.size();
    while (in.clock.now() < until) {
        in.clock.advanceMs(20000);
        s.schedule().onTick();
        for (; seen < in.fakeProcesses.starts.size(); ++seen)
            starts << in.clock.now().toString(QStringLiteral("HH:mm t ")) + line(in.fakeProcesses.starts[seen]);
    }
    return starts;
}

const QTimeZone kBerlin("Europe/Berlin");

}  // namespace

TEST(SummerTime, TheRepeatedAutumnHourRunsAFixedLineOnce)
{
    ASSERT_TRUE(kBerlin.isValid());
    const QStringList starts = startsBetween(QDateTime(QDate(2026, 10, 25), QTime(1, 50), kBerlin),
                                             QDateTime(QDate(2026, 10, 25), QTime(3, 40), kBerlin),
                                             "30 2 * * * myserver -fixed\r\n15 * * * * myserver -hourly\r\n");
    // Lines with "*" in the hour run at every hour as it comes, the repeated one included.
    EXPECT_EQ(starts, (QStringList{"02:15 CEST myserver -hourly", "02:30 CEST myserver -fixed", "02:15 CET myserver -hourly",
                                   "03:15 CET myserver -hourly"}));
}

TEST(SummerTime, ALineInTheSkippedSpringHourRunsAtTheFirstMinuteAfter)
{
    ASSERT_TRUE(kBerlin.isValid());
    const QStringList starts = startsBetween(QDateTime(QDate(2026, 3, 29), QTime(1, 50), kBerlin),
                                             QDateTime(QDate(2026, 3, 29), QTime(3, 40), kBerlin),
                                             "30 2 * * * myserver -fixed\r\n15 * * * * myserver -hourly\r\n"
                                             "0 3 * * * myserver -three\r\n");
    // The skipped line first, then the line of 03:00 itself; the hourly line is not caught up.
    EXPECT_EQ(starts, (QStringList{"03:00 CEST myserver -fixed", "03:00 CEST myserver -three", "03:15 CEST myserver -hourly"}));
}
