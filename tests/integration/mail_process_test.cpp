// The road of a crash to the administrator's mailbox: zelt killed, one notice arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <QFile>

#include "process_fixture.h"
#include "tests/mail_servers.h"

TEST(MailProcess, KilledServerBringsOneNoticeWithTheRecentLog)
{
    IsolatedHost host;
    testkit::MailServer sink;
    const QString mailbox = host.makeInstance(QStringLiteral("mailbox"));
    ASSERT_TRUE(sink.startSink(mailbox));

    const QString folder = host.makeInstance(QStringLiteral("mailed"));
    QFile cfg(folder + QStringLiteral("/tallowick.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n5\r\n0\r\n" + sink.address().toLatin1() + "\r\nadmin@example.test\r\n\r\n\r\n\r\n"
              "0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n");
    cfg.close();

    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"), QStringLiteral("mailed")});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);

    ASSERT_TRUE(waitFor([&] { return sink.messageCount() >= 1; }, 30000)) << tk.output().constData();
    const QByteArray mail = sink.message(1);
    EXPECT_TRUE(mail.contains("\r\nSUBJECT: Tallowick: Restarted Server (mailed) ")) << mail.constData();
    EXPECT_TRUE(mail.contains("\r\nTO: Server Admin <admin@example.test>\r\n")) << mail.constData();
    EXPECT_TRUE(mail.contains("\r\nTotal restarts: 1\r\n")) << mail.constData();
    EXPECT_TRUE(mail.contains(" Crash - Restarting " + QFile::encodeName(binDir()) + "/zelt -game mailed -console\r\n"))
        << mail.constData();
    EXPECT_TRUE(mail.contains("\r\nLast events:\r\n")) << mail.constData();

    // One crash, one notice; nothing was logged as failed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(sink.messageCount(), 1);
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_FALSE(tk.output().contains("Mail notice not sent")) << tk.output().constData();
}
