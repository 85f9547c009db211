// Warnings of a repeated check: written once, counted, closed with their count.
#include <gtest/gtest.h>

#include "platform/fake/fakes.h"
#include "supervisor/log/repeated_warnings.h"

TEST(RepeatedWarnings, WritesEachWarningOnceAndItsCountWhenItStops)
{
    RecordingLog log;
    RepeatedWarnings warnings(log);
    const QString port = QStringLiteral("PORT value not in range");
    const QString grace = QStringLiteral("STOPGRACE value not in range (0-3600)");
    // Rounds of checks: which warnings each round gave.
    const struct {
        QStringList given;
        QStringList written;
    } rounds[] = {
        {{port, port}, {port}},  // twice in one round: still once
        {{port, grace}, {grace}},
        {{port}, {}},  // the grace came once: closed without a count
        {{}, {QStringLiteral("Cleared after 4 times: ") + port}},
        {{port}, {port}},  // back again: written again, counted afresh
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.given.join(u',').toStdString());
        log.entries.clear();
        for (const QString& w : r.given)
            warnings.append(w);
        warnings.endRound();
        EXPECT_EQ(log.entries, r.written);
    }
    EXPECT_EQ(warnings.count(port), 1);
    warnings.append(port);
    EXPECT_EQ(warnings.count(port), 2);
    EXPECT_FALSE(warnings.quiet());
    log.entries.clear();
    warnings.clear();
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("Cleared after 2 times: ") + port});
    EXPECT_TRUE(warnings.quiet());
    EXPECT_EQ(warnings.count(port), 0);
}
