// The watchdog's interval from whatever tallowick.cfg holds, and from a record changed later.
#include <gtest/gtest.h>

#include "tests/supervisor/supervision/instance_fixture.h"

TEST(IntervalLimits, SettingsFilesNeverGiveAnIntervalOutsideFiveToSixtySeconds)
{
    const auto firstLines = [](int count, const char* interval) { return settingsWith({{7, interval}}).mid(0, count); };
    const struct {
        const char* name;
        QStringList lines;
        int wantMs;
        bool rewritten;  // a short or malformed file is completed on disk
    } cases[] = {
        {"19 lines, 0 s", firstLines(19, "0"), 5000, true},
        {"19 lines, 0.5 s", firstLines(19, "0.5"), 5000, true},
        {"19 lines, no number", firstLines(19, "fast"), 5000, true},
        {"7 lines, 1 ms", firstLines(7, "0.001"), 5000, true},
        {"19 lines, 30 s", firstLines(19, "30"), 30000, true},
        {"complete, 0 s", settingsWith({{7, "0"}}), 5000, false},
        {"complete, negative", settingsWith({{7, "-5"}}), 5000, false},
        {"complete, 61 s", settingsWith({{7, "61"}}), 5000, false},
        {"complete, 60 s", settingsWith({{7, "60"}}), 60000, false},
        {"complete, 7.5 s", settingsWith({{7, "7.5"}}), 7500, false},
        {"2 s, then a value that does not fit", settingsWith({{7, "2"}, {19, "300"}}), 5000, true},
        {"0.5 s, too large for milliseconds after it", settingsWith({{7, "0.5"}, {16, "1e12"}}), 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        in.writeSettings(c.lines);
        Supervisor& s = in.load(QStringLiteral("zelt"));
        ASSERT_TRUE(s.watchdog().timer().isActive());
        EXPECT_EQ(s.watchdog().timer().interval(), c.wantMs);
        EXPECT_EQ(s.settings().checkIntervalMs, c.wantMs);
        // A file that was rewritten holds the interval in range too.
        const QStringList written = readLines(in.path(QStringLiteral("tallowick.cfg"))).value_or(QStringList());
        ASSERT_EQ(written.size(), 26);
        if (c.rewritten) {
            EXPECT_EQ(written[6].toDouble() * 1000, c.wantMs);
        }
    }
}

TEST(IntervalLimits, RecordChangedWhileRunningIsHeldToTheRange)
{
    // The settings dialog takes 1 to 65 s while typed; the watchdog runs at none outside 5 to 60.
    const struct {
        int recordMs;
        int wantMs;
    } cases[] = {{0, 5000}, {1000, 5000}, {4999, 5000}, {5000, 5000}, {60000, 60000}, {65000, 5000}, {12000, 12000}};
    Instance in;
    Supervisor& s = in.load(QStringLiteral("zelt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordMs);
        s.settings().checkIntervalMs = c.recordMs;
        s.watchdog().followInterval();
        EXPECT_EQ(s.watchdog().timer().interval(), c.wantMs);
        s.watchdog().arm();
        EXPECT_EQ(s.watchdog().timer().interval(), c.wantMs);
    }
}
