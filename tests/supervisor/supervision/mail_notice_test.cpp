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
