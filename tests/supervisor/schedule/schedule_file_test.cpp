// schedule.txt line rules and which command is due, as tables.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "supervisor/schedule/schedule_file.h"
#include "tests/qt_printers.h"

namespace {

std::vector<ScheduleEntry> table(const QStringList& lines)
{
    return parseSchedule(lines).entries;
}

// 2026-12-24 is a Thursday (day of week 5); 2027-02-07 a Sunday.
ScheduleMoment at(int year, int month, int day, int hour, int minute)
{
    return ScheduleMoment::of(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

}  // namespace

TEST(ScheduleLine, FieldsAndCommand)
{
    const struct {
        const char* line;
        bool entry;
        const char* command;
    } cases[] = {
        {"0 4 * * * -R:wwwrotate.dat", true, "-R:wwwrotate.dat"},
        {"  30   12 * *  *   myserver  -game  ctf  ", true, "myserver  -game  ctf"},
        {"'0 4 * * * START", false, ""},      // comment
        {"1 2 3 ", false, ""},                 // 6 characters
        {"1 2 3 4", false, ""},                // 7 characters, but four fields
        {"1 2 3 4 5", false, ""},              // five fields, no command
        {"1 2 3 4 5     ", false, ""},         // the command is blanks only
        {"1\t2 3 4 5 6 STOP", true, "STOP"},   // a tab is no separator: "1\t2" is one field
        {" ' 2 3 4 5 STOP", true, "STOP"},     // a comment only at the first character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ScheduleEntry> e = parseScheduleLine(QString::fromLatin1(c.line));
        ASSERT_EQ(e.has_value(), c.entry);
        if (e) {
            EXPECT_EQ(e->command, QString::fromLatin1(c.command));
        }
    }
    const std::optional<ScheduleEntry> e = parseScheduleLine(QStringLiteral("05 7x 1,15 abc * go"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->minute.text, QStringLiteral("05"));
    EXPECT_TRUE(e->minute.matches(5));
    EXPECT_TRUE(e->hour.matches(7));
    EXPECT_TRUE(e->dayOfWeek.matches(1));
    EXPECT_FALSE(e->dayOfWeek.matches(15));
    EXPECT_TRUE(e->dayOfMonth.matches(0));  // no digits reads as 0
    EXPECT_TRUE(e->month.matches(98) && e->month.matches(99) && e->month.matches(12));
}

TEST(commandAt, DueAtTheRightMoments)
{
    const struct {
        const char* name;
        QStringList lines;
        ScheduleMoment when;
        const char* want;
    } cases[] = {
        {"daily 04:00", {"0 4 * * * -R:wwwrotate.dat"}, at(2026, 12, 24, 4, 0), "-R:wwwrotate.dat"},
        {"not 04:01", {"0 4 * * * -R:wwwrotate.dat"}, at(2026, 12, 24, 4, 1), ""},
        {"not 16:00", {"0 4 * * * -R:wwwrotate.dat"}, at(2026, 12, 24, 16, 0), ""},
        {"last match wins", {"30 * * * * STOP", "30 12 * * * START"}, at(2026, 12, 24, 12, 30), "START"},
        {"earlier line alone", {"30 * * * * STOP", "30 12 * * * START"}, at(2026, 12, 24, 13, 30), "STOP"},
        {"5,35 is 5", {"5,35 * * * * RESTARTON"}, at(2026, 12, 24, 1, 5), "RESTARTON"},
        {"5,35 is not 35", {"5,35 * * * * RESTARTON"}, at(2026, 12, 24, 1, 35), ""},
        {"February", {"* * * * 2 feb"}, at(2027, 2, 9, 17, 42), "feb"},
        {"not in March", {"* * * * 2 feb"}, at(2027, 3, 9, 17, 42), ""},
        {"Sunday", {"* * 1 * * sun"}, at(2027, 2, 7, 23, 59), "sun"},
        {"not Monday", {"* * 1 * * sun"}, at(2027, 2, 8, 0, 0), ""},
        {"Saturday is 7", {"* * 7 * * sat"}, at(2027, 2, 6, 8, 0), "sat"},
        {"comment and short lines", {"'0 4 * * * X", "0 4 *", "0 4 * * * Y"}, at(2026, 12, 24, 4, 0), "Y"},
        {"start hook", {"99 99 99 99 99 START"}, ScheduleMoment::all(kStartHook), "START"},
        {"start hook is no restart hook", {"99 99 99 99 99 START"}, ScheduleMoment::all(kRestartHook), ""},
        {"restart hook", {"98 98 98 98 98 -R:maps.dat"}, ScheduleMoment::all(kRestartHook), "-R:maps.dat"},
        {"stars are every hook", {"* * * * * every"}, ScheduleMoment::all(kStartHook), "every"},
        {"instance order", {"98 98 98 1 0 TKCMDSTOP /srv/b/"}, {98, 98, 98, 1, 0}, "TKCMDSTOP /srv/b/"},
        {"1000 digits", {QStringLiteral("%1 * * * * big").arg(QString(1000, QLatin1Char('4')))}, at(2026, 12, 24, 4, 44), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandAt(table(c.lines), c.when), QString::fromLatin1(c.want));
    }
}

TEST(ScheduleMoment, StepsBackWithThirtyOneDayMonths)
{
    const struct {
        ScheduleMoment from, want;
    } cases[] = {
        {{5, 10, 3, 12, 6}, {4, 10, 3, 12, 6}},
        {{0, 10, 3, 12, 6}, {59, 9, 3, 12, 6}},
        {{0, 0, 3, 12, 6}, {59, 23, 2, 11, 6}},
        {{0, 0, 1, 12, 6}, {59, 23, 7, 11, 6}},   // Sunday back to Saturday
        {{0, 0, 5, 1, 3}, {59, 23, 4, 31, 2}},    // every month has a 31st
        {{0, 0, 5, 1, 1}, {59, 23, 4, 31, 12}},
    };
    for (const auto& c : cases) {
        const ScheduleMoment got = c.from.stepBack();
        EXPECT_EQ((std::array{got.minute, got.hour, got.dayOfWeek, got.dayOfMonth, got.month}),
                  (std::array{c.want.minute, c.want.hour, c.want.dayOfWeek, c.want.dayOfMonth, c.want.month}));
    }
    const ScheduleMoment thursday = at(2026, 12, 24, 9, 5);
    EXPECT_EQ(thursday.dayOfWeek, 5);
    EXPECT_EQ(at(2027, 2, 7, 0, 0).dayOfWeek, 1);
}

TEST(ScheduleFile, BadInputKeepsToTheLimits)
{
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many << QStringLiteral("%1 * * * * line%2").arg(i % 60).arg(i);
    const ScheduleTable t = parseSchedule(many);
    EXPECT_EQ(t.entries.size(), static_cast<size_t>(kMaxScheduleEntries));
    EXPECT_EQ(t.unused, 10000 - kMaxScheduleEntries);
    EXPECT_EQ(t.entries.back().command, QStringLiteral("line255"));

    // Garbage: one long line and random bytes parse without harm and without a match.
    QByteArray noise(1 << 20, '\0');
    QRandomGenerator rng(14);
    for (char& b : noise)
        b = static_cast<char>(rng.bounded(256));
    const QStringList garbage = QString::fromLatin1(noise).split(QLatin1Char('\n'));
    const ScheduleTable g = parseSchedule(garbage);
    EXPECT_LE(g.entries.size(), static_cast<size_t>(kMaxScheduleEntries));
    const QString digits(1000, QLatin1Char('9'));
    const ScheduleTable huge = parseSchedule({digits + QLatin1Char(' ') + digits + QStringLiteral(" * * * x"),
                                              QString(1 << 20, QLatin1Char('7'))});
    ASSERT_EQ(huge.entries.size(), 1u);
    EXPECT_FALSE(huge.entries[0].minute.matches(59));
    EXPECT_FALSE(huge.entries[0].canMatchAClockTime());
}

TEST(ScheduleFile, CrontabListsRangesAndStepsAreNamedWithWhatTheyAreReadAs)
{
    const ScheduleTable t = parseSchedule({
        QStringLiteral("' 5,35 here is a comment"),
        QStringLiteral("5,35 * * * * A"),
        QStringLiteral("0 8-17 2-6 * * B"),
        QStringLiteral("*/10 07 * 1 12 C"),
        QStringLiteral("0 4 * * * 5,35 in the command is no field"),
        QStringLiteral("99 99 99 99 99 D"),
    });
    ASSERT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.fieldWarnings,
              (QStringList{
                  QStringLiteral("schedule.txt line 2: the minute field 5,35 is read as 5 - a field is * or one number (no lists, ranges or steps)"),
                  QStringLiteral("schedule.txt line 3: the hour field 8-17 is read as 8 - a field is * or one number (no lists, ranges or steps)"),
                  QStringLiteral("schedule.txt line 3: the weekday field 2-6 is read as 2 - a field is * or one number (no lists, ranges or steps)"),
                  QStringLiteral("schedule.txt line 4: the minute field */10 is read as 0 - a field is * or one number (no lists, ranges or steps)"),
              }));
    // The field is still read as before: the warning changes nothing of what runs.
    EXPECT_TRUE(t.entries[0].minute.matches(5));
    EXPECT_FALSE(t.entries[0].minute.matches(35));
}
