// Restart notices: one a minute, the restarts in between listed in the next one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/fake/fakes.h"
#include "supervisor/mail/mail_notifier.h"
#include "tests/mail_servers.h"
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

namespace {

/// A transport that fails the first `failing` tries and records what it was handed.
struct Flaky : Paced {
    int failing = 0;
    std::vector<QString> notes;

    Flaky()
    {
        notifier.setTransport([this](const MailNotice& n) {
            sent.push_back(n);
            notes.push_back(notifier.mailer().failureNote());
            if (failing-- > 0)
                notifier.noticeEnded(false);
        });
    }
    void minutes(int m) { clock.advanceMs(qint64{m} * 60000); }
};

}  // namespace

TEST(MailNotifier, AFailedNoticeIsTriedAfterOneFiveAndFifteenMinutesThenGivenUp)
{
    Flaky f;
    f.failing = 10;
    f.restart(1);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(f.notifier.retryTimer.isActive());
    EXPECT_EQ(f.notifier.retryTimer.interval(), 60000);

    const struct { int wait; size_t tries; } steps[] = {{1, 2}, {4, 2}, {1, 3}, {14, 3}, {1, 4}, {60, 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.wait);
        f.minutes(step.wait);
        f.notifier.sendDueNotices();
        EXPECT_EQ(f.sent.size(), step.tries);
    }
    EXPECT_TRUE(f.notifier.queued().empty());
    EXPECT_FALSE(f.notifier.retryTimer.isActive());
    // What each failure's entry goes on to say; the last one is the only word of the end.
    EXPECT_EQ(f.notes, (std::vector<QString>{QStringLiteral("; next try in 1 minute"), QStringLiteral("; next try in 5 minutes"),
                                             QStringLiteral("; next try in 15 minutes"), QStringLiteral("; given up after 4 tries")}));
    for (const MailNotice& n : f.sent)
        EXPECT_EQ(n.subject, QStringLiteral("Restarted 1"));
}

TEST(MailNotifier, QueueFileOutlivesTheNotifierAndNeverHoldsTheAccount)
{
    QTemporaryDir dir;
    const QString queue = dir.path() + QStringLiteral("/mailqueue.txt");
    QByteArray kept;
    {
        Flaky f;
        f.failing = 2;
        f.notifier.setAccount([](MailNotice& n) {
            n.server = QStringLiteral("mail.example.test");
            n.user = QStringLiteral("tk");
            n.password = QStringLiteral("s3cret-pw");
        });
        f.notifier.setQueueFile(queue);
        f.restart(7);
        f.minutes(1);
        f.notifier.sendDueNotices();
        ASSERT_EQ(f.sent.size(), 2u);
        EXPECT_EQ(f.sent[1].password, QStringLiteral("s3cret-pw"));
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        kept = file.readAll();
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    EXPECT_FALSE(kept.contains("s3cret-pw"));
    EXPECT_FALSE(kept.contains(QByteArray("s3cret-pw").toBase64()));
    EXPECT_FALSE(kept.contains("mail.example.test"));
    const std::vector<QueuedNotice> parsed = parseNoticeQueue(kept);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].failures, 2);
    EXPECT_EQ(parsed[0].notice.body, QStringLiteral("Body 7\r\n"));

    // The next notifier on the folder: the notice waits out its five minutes, then goes.
    Flaky next;
    next.clock.advanceMs(60000);
    next.notifier.setQueueFile(queue);
    EXPECT_TRUE(next.sent.empty());
    next.minutes(5);
    next.notifier.sendDueNotices();
    ASSERT_EQ(next.sent.size(), 1u);
    EXPECT_EQ(next.sent[0].subject, QStringLiteral("Restarted 7"));
    EXPECT_TRUE(next.sent[0].entry.endsWith(QStringLiteral("Crash - Restarting zelt")));
    EXPECT_FALSE(QFile::exists(queue));
}

TEST(MailNotifier, QueueFileReaderTakesOnlyWholeLines)
{
    const QByteArray good = formatNoticeQueue({{MailNotice{{}, {}, {}, {}, QStringLiteral("s"), QStringLiteral("b\xe9"), QStringLiteral("e")}, 1, 42}});
    const struct { const char* name; QByteArray bytes; size_t want; } cases[] = {
        {"as written", good, 1},
        {"no header", good.mid(good.indexOf('\n') + 1), 0},
        {"cut short", good.left(good.size() - 6), 0},
        {"tries used up", QByteArray(good).replace("\n1 42", "\n4 42"), 0},
        {"noise", QByteArray("\xff\x00garbage\n\n"), 0},
        {"empty", QByteArray(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseNoticeQueue(c.bytes).size(), c.want);
    }
    EXPECT_EQ(parseNoticeQueue(good)[0].notice.body, QStringLiteral("b\xe9"));
}

TEST(MailNotifier, ANoticeCutOffByTheCloseWaitsForTheNextStart)
{
    QTemporaryDir dir;
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QStringLiteral("silent"), dir.path() + QStringLiteral("/lines")}));
    FakeClock clock;
    RecordingLog log;
    MailNotifier notifier(log, clock);
    const QString queue = dir.path() + QStringLiteral("/mailqueue.txt");
    notifier.setQueueFile(queue);
    notifier.sendNotice(MailNotice{server.address(), {}, {}, QStringLiteral("admin@example.test"), QStringLiteral("Restarted"),
                                   QStringLiteral("Body"), QStringLiteral("entry")});
    ASSERT_TRUE(notifier.mailer().inFlight());
    notifier.closeConnection();
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("Mail notice not sent: Tallowick closed before ") + server.address()
                                       + QStringLiteral(" took the notice; kept for the next start")});
    QFile file(queue);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<QueuedNotice> kept = parseNoticeQueue(file.readAll());
    ASSERT_EQ(kept.size(), 1u);
    // The close cost it no try of its own.
    EXPECT_EQ(kept[0].failures, 0);
    EXPECT_EQ(kept[0].notice.subject, QStringLiteral("Restarted"));
}
