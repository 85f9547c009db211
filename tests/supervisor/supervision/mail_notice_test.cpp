// The watchdog's restart notice reaches the mail notifier, paced, with the restart's own log line.
#include <gtest/gtest.h>

#include "tests/supervisor/supervision/instance_fixture.h"

TEST(MailNotice, QuickSecondCrashRidesWithTheNextNoticeAndNamesItsEntry)
{
    Instance in;
    QStringList settings{"0", "0", "0", "0", "0", "0", "5", "0", "mail.example.test", "admin@example.test", "", "", "",
                         "0", "0", "0", "1", "1", "0", "0", "5", "0", "1", "", "", "0"};
    in.writeSettings(settings);
    Supervisor& s = in.load(QStringLiteral("myserver -port 1"));
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    ASSERT_EQ(in.mailNotices.size(), 1u);
    EXPECT_TRUE(in.mailNotices[0].entry.endsWith(QStringLiteral(" Crash - Restarting myserver -port 1")))
        << in.mailNotices[0].entry.toStdString();

    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    EXPECT_EQ(in.mailNotices.size(), 1u);
    EXPECT_EQ(s.mail().heldRestarts(), 1);
    EXPECT_TRUE(s.mail().noticeTimer.isActive());

    s.mail().setNoticeGapMs(0);
    s.mail().sendHeldNotice();
    ASSERT_EQ(in.mailNotices.size(), 2u);
    const QString body = in.mailNotices[1].body;
    const QString entry = in.mailNotices[1].entry;
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n1 more restart since the last notice:\r\n") + entry + QStringLiteral("\r\n")))
        << body.toStdString();
    EXPECT_TRUE(body.startsWith(QStringLiteral("Tallowick has restarted your server.\r\nTotal restarts: 2\r\n")));
}

TEST(MailNotice, NoticeThatFailedTwiceIsDeliveredFromTheQueueByTheNextSupervisor)
{
    Instance in;
    QStringList settings{"0", "0", "0", "0", "0", "0", "5", "0", "mail.example.test", "admin@example.test", "", "", "",
                         "0", "0", "0", "1", "1", "0", "0", "5", "0", "1", "tk", "s3cret-pw", "0"};
    in.writeSettings(settings);
    in.writeFileIn(QStringLiteral("wwwconfig.cfg"), "MAILSECURITY starttls-required\r\n");
    Supervisor& s = in.load(QStringLiteral("myserver -port 1"));
    int tries = 0;
    s.mail().setTransport([&](const MailNotice& n) {
        in.mailNotices.push_back(n);
        ++tries;
        s.mail().noticeEnded(false);
    });
    in.fakeProcesses.last()->end();
    s.watchdog().runCycle();
    in.clock.advanceMs(60000);
    s.mail().sendDueNotices();
    ASSERT_EQ(tries, 2);
    // A notice goes with the account and the security the settings give.
    EXPECT_EQ(in.mailNotices[1].password, QStringLiteral("s3cret-pw"));
    EXPECT_EQ(in.mailNotices[1].security, MailSecurity::StartTlsRequired);
    EXPECT_TRUE(in.mailNotices[0].subject.endsWith(QStringLiteral(") (no web port)"))) << in.mailNotices[0].subject.toStdString();
    const QByteArray queue = contents(in.path(QStringLiteral("mailqueue.txt")));
    ASSERT_FALSE(queue.isEmpty());
    EXPECT_FALSE(queue.contains("s3cret-pw"));

    s.shutDown();
    in.engine.reset();
    in.mailNotices.clear();
    Supervisor& again = in.load(QStringLiteral("myserver -port 1"));
    EXPECT_TRUE(in.mailNotices.empty());
    in.clock.advanceMs(5 * 60000);
    again.mail().sendDueNotices();
    ASSERT_EQ(in.mailNotices.size(), 1u);
    EXPECT_TRUE(in.mailNotices[0].body.startsWith(QStringLiteral("Tallowick has restarted your server.\r\nTotal restarts: 1\r\n")));
    EXPECT_EQ(in.mailNotices[0].password, QStringLiteral("s3cret-pw"));
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("mailqueue.txt"))));
}
