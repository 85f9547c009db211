// The schedule against a fake engine and the fake clock: loading, the timer, the start-up search.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/fake/fakes.h"
#include "supervisor/schedule/schedule.h"
#include "tests/qt_printers.h"
#include "tests/supervisor/schedule/fake_schedule_engine.h"

namespace {

struct ScheduleFixture {
    FakeScheduleEngine engine;
    FakeClock clock{QDateTime(QDate(2026, 12, 24), QTime(9, 5, 7))};
    Schedule schedule{engine, clock};

    void writeSchedule(const QByteArray& text) { engine.writeFileIn(QStringLiteral("schedule.txt"), text); }
    void at(int hour, int minute, int second = 0)
    {
        clock.set(QDateTime(clock.now().date(), QTime(hour, minute, second)));
    }
    /// Ticks every 20 s for `minutes` minutes.
    void runFor(int minutes)
    {
        for (int i = 0; i < minutes * 3; ++i) {
            clock.advanceMs(20000);
            schedule.onTick();
        }
    }
};

}  // namespace

TEST(Schedule, LoadKeepsTheLastListAndSaysOnceThatTheFileIsMissing)
{
    ScheduleFixture f;
    f.schedule.reload();
    f.schedule.reload();
    EXPECT_EQ(f.engine.logged.entries,
              QStringList{f.engine.path(QStringLiteral("schedule.txt was not found - No Scheduled events will run"))});
    EXPECT_EQ(f.schedule.entryCount(), 0);

    // Any case of the name; the list follows every edit.
    f.engine.writeFileIn(QStringLiteral("Schedule.TXT"), "0 4 * * * A\r\n0 5 * * * B\r\n");
    f.schedule.reload();
    EXPECT_EQ(f.schedule.entryCount(), 2);
    f.engine.writeFileIn(QStringLiteral("Schedule.TXT"), "0 4 * * * A\n");
    f.schedule.reload();
    EXPECT_EQ(f.schedule.commandAt(0, 5, 5, 24, 12), QString());

    // A file that goes away leaves the list as it was, silently.
    QFile::remove(f.engine.path(QStringLiteral("Schedule.TXT")));
    f.schedule.reload();
    EXPECT_EQ(f.schedule.commandAt(0, 4, 5, 24, 12), QStringLiteral("A"));
    EXPECT_EQ(f.engine.logged.entries.size(), 1);

    // Under /NOS the file is not read again.
    f.writeSchedule("0 6 * * * C\r\n");
    f.engine.noReload = true;
    f.schedule.reload();
    EXPECT_EQ(f.schedule.commandAt(0, 6, 5, 24, 12), QString());
}

TEST(Schedule, LinesBeyondTheLimitAreNotUsedAndSaidOnce)
{
    ScheduleFixture f;
    QByteArray text;
    for (int i = 0; i < 10000; ++i)
        text += "* * * * * line" + QByteArray::number(i) + "\r\n";
    f.writeSchedule(text);
    f.schedule.reload();
    f.schedule.reload();
    EXPECT_EQ(f.schedule.entryCount(), kMaxScheduleEntries);
    EXPECT_EQ(f.schedule.commandAt(1, 1, 1, 1, 1), QStringLiteral("line255"));
    EXPECT_EQ(f.engine.logged.entries, QStringList{QStringLiteral("schedule.txt: only the first 256 entries are used")});
}

TEST(Schedule, ACrontabListIsWarnedOfOnceUntilTheLineIsMended)
{
    ScheduleFixture f;
    const QString warning = QStringLiteral(
        "schedule.txt line 1: the minute field 5,35 is read as 5 - a field is * or one number (no lists, ranges or steps)");
    f.writeSchedule("5,35 * * * * START\r\n");
    f.schedule.reload();
    f.schedule.reload();  // the minute's reload of an unchanged file
    EXPECT_EQ(f.engine.logged.entries, QStringList{warning});
    f.writeSchedule("5 * * * * START\r\n35 * * * * START\r\n");
    f.schedule.reload();
    f.schedule.reload();
    EXPECT_EQ(f.engine.logged.entries, (QStringList{warning, QStringLiteral("Cleared after 2 times: ") + warning}));
}

TEST(ScheduleTick, ChoresInOrderOncePerMinuteAndTheLogTrimOncePerDay)
{
    ScheduleFixture f;
    f.writeSchedule("5 9 * * * myserver -at905\r\n6 9 * * * STOP\r\n");
    f.schedule.onTick();
    EXPECT_EQ(f.engine.calls, (QStringList{"trim", "update", "age", "reload", "start"}));
    EXPECT_EQ(f.engine.serverState.commandLine(), QStringLiteral("myserver -at905"));

    // The rest of the minute: only the self-update check.
    f.engine.calls.clear();
    f.clock.advanceMs(20000);
    f.schedule.onTick();
    f.clock.advanceMs(20000);
    f.schedule.onTick();
    EXPECT_EQ(f.engine.calls, (QStringList{"update", "update"}));

    // 09:06: the next line stops the running server.
    f.engine.calls.clear();
    f.clock.advanceMs(20000);
    f.schedule.onTick();
    EXPECT_EQ(f.engine.calls, (QStringList{"update", "age", "reload", "stop"}));

    // The first tick of a new day trims the log.
    f.engine.calls.clear();
    f.clock.set(QDateTime(QDate(2026, 12, 25), QTime(0, 0, 5)));
    f.schedule.onTick();
    EXPECT_EQ(f.engine.calls, (QStringList{"trim", "update", "age", "reload"}));
}

TEST(ScheduleTick, EachCommandRunIsLoggedWithItsLineOfTheFile)
{
    ScheduleFixture f;
    f.engine.setRunning(true);
    // Comments and short lines count as lines of the file: the number is the one an editor shows.
    f.writeSchedule("' nightly\r\n\r\n5 9 * * * myserver +rcon_password hush -pw x\r\n6 9 * * * STOP\r\n7 9 * * * STOP\r\n"
                    "7 9 * * * START\r\n");
    f.schedule.onTick();
    f.runFor(2);
    EXPECT_EQ(f.engine.logged.entries.filter(QStringLiteral("Schedule line")),
              (QStringList{QStringLiteral("Schedule line 3: myserver +rcon_password ******** -pw ********"),
                           QStringLiteral("Schedule line 4: STOP"), QStringLiteral("Schedule line 6: START")}));
    EXPECT_EQ(f.engine.serverState.commandLine(), QStringLiteral("myserver +rcon_password hush -pw x"));
}

TEST(ScheduleTick, TheFirstMinuteRunsItsLineWhateverMinuteItIs)
{
    for (const int minute : {0, 1, 37, 59}) {
        SCOPED_TRACE(minute);
        ScheduleFixture f;
        f.engine.setRunning(true);
        f.writeSchedule(QByteArray::number(minute) + " 14 * * * STOP\r\n");
        f.at(14, minute, 10);
        f.schedule.onTick();
        EXPECT_EQ(f.engine.calls, (QStringList{"trim", "update", "age", "reload", "stop"}));
        f.runFor(1);
        EXPECT_EQ(f.engine.calls.count(QStringLiteral("stop")), 1);
    }
}

TEST(ScheduleTick, LastMatchWinsAndAnEditedLineStopsRunning)
{
    ScheduleFixture f;
    f.engine.setRunning(true);
    f.writeSchedule("30 * * * * STOP\r\n30 12 * * * START\r\n");
    f.at(12, 29, 50);
    f.schedule.onTick();
    f.engine.calls.clear();
    f.runFor(1);  // 12:30
    EXPECT_EQ(f.engine.calls.filter(QRegularExpression(QStringLiteral("^(start|stop|delay)$"))),
              (QStringList{"stop", "delay", "start"}));

    // Without the START line, 13:30 runs STOP; the removed line never runs again.
    f.writeSchedule("30 * * * * STOP\r\n");
    f.engine.calls.clear();
    f.runFor(60);
    EXPECT_EQ(f.engine.calls.count(QStringLiteral("stop")), 1);
    EXPECT_EQ(f.engine.calls.count(QStringLiteral("start")), 0);
}

TEST(ScheduleTick, WebPortRules)
{
    const struct {
        const char* name;
        int before, inFile;
        bool running;
        QStringList calls;
        QStringList log;
    } cases[] = {
        {"unchanged and running", 80, 80, true, {}, {}},
        {"unchanged, failed to start: retried", 80, 80, false, {"web start"}, {}},
        {"switched on", 0, 8080, false, {"web start"}, {}},
        {"switched off", 80, 0, true, {"web stop"}, {"Webserver port changed to 0, stopping webserver"}},
        {"moved", 80, 8080, true, {"web stop", "web start"}, {"Webserver port changing from 80 to  8080"}},
        {"still off", 0, 0, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleFixture f;
        f.engine.port = c.before;
        f.engine.portInFile = c.inFile;
        f.engine.webRunning = c.running;
        f.writeSchedule("");
        f.schedule.onTick();
        EXPECT_EQ(f.engine.calls.filter(QStringLiteral("web ")), c.calls);
        EXPECT_EQ(f.engine.logged.entries, c.log);
        EXPECT_EQ(f.engine.port, c.inFile);
    }
}

TEST(latestMissedCommand, FindsTheMostRecentCommand)
{
    const struct {
        const char* name;
        const char* schedule;
        QTime now;
        const char* want;
        bool dontRestart;
    } cases[] = {
        {"morning line at 10:00", "0 8 * * * START\r\n0 23 * * * STOP\r\n", QTime(10, 0), "START", false},
        {"evening line at 23:30", "0 8 * * * START\r\n0 23 * * * STOP\r\n", QTime(23, 30), "STOP", false},
        {"yesterday's line at 07:00", "0 8 * * * START\r\n0 23 * * * STOP\r\n", QTime(7, 0), "STOP", false},
        {"start hook first", "0 8 * * * START\r\n99 99 99 99 99 myserver -hook\r\n", QTime(10, 0), "myserver -hook", false},
        {"only the newest restart keyword runs", "0 6 * * * myserver -six\r\n0 7 * * * RESTARTON\r\n0 9 * * * RESTARTOFF\r\n",
         QTime(10, 0), "myserver -six", true},
        {"hooks and orders are never found", "98 98 98 98 98 X\r\n98 98 98 1 0 TKCMDSTOP /x/\r\n", QTime(10, 0), "", false},
        {"no such day", "0 0 * 32 * never\r\n", QTime(10, 0), "", false},
        // Back from Thursday 24 December over 31-day months, 1 January is 364 days and a Thursday
        // away; the next one would be beyond the 373 days.
        {"a Thursday 1 January", "0 0 5 1 1 found\r\n", QTime(10, 0), "found", false},
        {"a Sunday 1 January", "0 0 1 1 1 never\r\n", QTime(10, 0), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleFixture f;
        f.writeSchedule(c.schedule);
        f.schedule.reload();
        f.clock.set(QDateTime(QDate(2026, 12, 24), c.now));
        EXPECT_EQ(f.schedule.latestMissedCommand(), QString::fromLatin1(c.want));
        EXPECT_EQ(f.engine.dontRestart, c.dontRestart);
        EXPECT_EQ(f.engine.calls, QStringList());
    }
}

TEST(latestMissedCommand, TheMinuteItLookedAtIsNotRunAgainByTheTimer)
{
    ScheduleFixture f;
    f.writeSchedule("5 9 * * * myserver -now\r\n");
    f.schedule.reload();
    EXPECT_EQ(f.schedule.latestMissedCommand(), QStringLiteral("myserver -now"));
    f.clock.advanceMs(20000);
    f.schedule.onTick();
    EXPECT_FALSE(f.engine.calls.contains(QStringLiteral("start")));

    // And a minute the timer has run is not found again by a later search.
    ScheduleFixture g;
    g.writeSchedule("5 9 * * * myserver -now\r\n0 8 * * * myserver -eight\r\n");
    g.schedule.onTick();
    EXPECT_EQ(g.engine.serverState.commandLine(), QStringLiteral("myserver -now"));
    EXPECT_EQ(g.schedule.latestMissedCommand(), QStringLiteral("myserver -eight"));
}

TEST(Schedule, AFifoOrFolderAsTheFileIsRefusedNotMissing)
{
    for (const char* kind : {"a FIFO", "a folder"}) {
        SCOPED_TRACE(kind);
        ScheduleFixture f;
        const QString path = f.engine.path(QStringLiteral("schedule.txt"));
        if (kind == std::string("a FIFO"))
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        f.schedule.reload();  // a FIFO must not block
        f.schedule.reload();
        EXPECT_EQ(f.engine.logged.entries,
                  QStringList{path + QStringLiteral(" refused: ") + QLatin1String(kind) + QStringLiteral(" - the schedule is left as it was")});
        EXPECT_EQ(f.schedule.entryCount(), 0);
    }
}
