// Restart notices: one a minute, the restarts in between listed in the next one.
#include <gtest/gtest.h>

#include "platform/fake/fakes.h"
#include "supervisor/mail/mail_notifier.h"
#include "tests/qt_printers.h"

namespace {

struct Paced {
    FakeClock clock;
    RecordingLog log;
    MailNotifier notifier{log, clock};
    qint64 nowMs = 1000;
    std::vector<MailNotice> sent;

    Paced()
    {
        notifier.setTransport([this](const MailNotice& n) { sent.push_back(n); });
        notifier.setMonotonicClock([this] { return nowMs; });
    }
    void restart(int n)
    {
        notifier.sendNotice(MailNotice{QStringLiteral("mail.example.test"), {}, {}, QStringLiteral("admin@example.test"),
                                      QStringLiteral("Restarted %1").arg(n), QStringLiteral("Body %1\r\n").arg(n),
                                      QStringLiteral("01-01-2026 10:00:%1 Crash - Restarting zelt").arg(n, 2, 10, QChar(u'0'))});
    }
};

}  // namespace

TEST(MailNotifier, RestartsWithinAMinuteRideWithTheNextNotice)
{
    Paced p;
    p.restart(1);
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].body, QStringLiteral("Body 1\r\n"));
    EXPECT_FALSE(p.notifier.noticeTimer.isActive());

    for (int n = 2; n <= 4; ++n) {
        p.nowMs += 10000;
        p.restart(n);
    }
    EXPECT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.notifier.heldRestarts(), 3);
    ASSERT_TRUE(p.notifier.noticeTimer.isActive());
    // Set at the first held restart for what was left of the minute.
    EXPECT_EQ(p.notifier.noticeTimer.interval(), 50000);

    // Early ticks wait for the rest of the minute.
    p.notifier.sendHeldNotice();
    EXPECT_EQ(p.sent.size(), 1u);

    p.nowMs = 1000 + 60000;
    p.notifier.sendHeldNotice();
    ASSERT_EQ(p.sent.size(), 2u);
    EXPECT_EQ(p.sent[1].subject, QStringLiteral("Restarted 4"));
    EXPECT_EQ(p.sent[1].body, QStringLiteral("Body 4\r\n\r\n3 more restarts since the last notice:\r\n"
                                             "01-01-2026 10:00:02 Crash - Restarting zelt\r\n"
                                             "01-01-2026 10:00:03 Crash - Restarting zelt\r\n"
                                             "01-01-2026 10:00:04 Crash - Restarting zelt\r\n"));
    EXPECT_EQ(p.notifier.heldRestarts(), 0);

    // The minute counts from the notice that went out last.
    p.nowMs += 59999;
    p.restart(5);
    EXPECT_EQ(p.sent.size(), 2u);
    p.nowMs += 1;
    p.notifier.sendHeldNotice();
    ASSERT_EQ(p.sent.size(), 3u);
    EXPECT_TRUE(p.sent[2].body.contains(QStringLiteral("\r\n1 more restart since the last notice:\r\n")));
    p.nowMs += 60000;
    p.restart(6);
    ASSERT_EQ(p.sent.size(), 4u);
    EXPECT_EQ(p.sent[3].body, QStringLiteral("Body 6\r\n"));
    EXPECT_TRUE(p.log.entries.isEmpty());
}

TEST(MailNotifier, ALongLoopIsCountedInFullAndListedInPart)
{
    Paced p;
    p.restart(0);
    for (int n = 1; n <= 120; ++n)
        p.restart(n % 60);
    p.nowMs += 60000;
    p.notifier.sendHeldNotice();
    ASSERT_EQ(p.sent.size(), 2u);
    const QString body = p.sent[1].body;
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n120 more restarts since the last notice:\r\n(the first 70 are not listed)\r\n")))
        << body.toStdString();
    EXPECT_EQ(body.count(QStringLiteral("Crash - Restarting")), MailNotifier::kListedRestarts);
}

TEST(MailNotifier, ClosingWithRestartsHeldSaysSo)
{
    Paced p;
    p.restart(1);
    p.restart(2);
    p.restart(3);
    p.notifier.closeConnection();
    EXPECT_FALSE(p.notifier.noticeTimer.isActive());
    EXPECT_EQ(p.log.entries,
              QStringList{QStringLiteral("Mail notice not sent: Tallowick closed with 2 restarts waiting for the next notice")});
}
