// The road of a crash with the real programs: the server is killed, the supervisor brings it back.
#include <gtest/gtest.h>

#include <csignal>

#include <QElapsedTimer>
#include <QThread>
#include <QFile>

#include "process_fixture.h"

TEST(WatchdogProcess, KilledServerIsRestartedAtOnce)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("crash"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"),
              QStringLiteral("crash")});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();
    // Only a server that has run for a whole interval (5 s as loaded) comes back at once.
    QThread::msleep(5500);

    QElapsedTimer sinceKill;
    sinceKill.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    const QByteArray started = " Started " + QFile::encodeName(binDir()) + "/zelt -game crash -console\n";
    ASSERT_TRUE(waitFor([&] { return tk.output().count(started) >= 2; }, 10000)) << tk.output().constData();
    const qint64 restartMs = sinceKill.elapsed();
    const QByteArray output = tk.output();
    const qsizetype crash = output.indexOf(" Crash - Restarting " + QFile::encodeName(binDir()) + "/zelt -game crash -console\n");
    ASSERT_GE(crash, 0) << output.constData();
    EXPECT_GT(output.lastIndexOf(started), crash) << output.constData();
    EXPECT_FALSE(output.contains(" refused")) << output.constData();
    // Seen through the process's end rather than the 5 s interval: a generous bound still below it.
    EXPECT_LT(restartMs, 4500) << tk.output().constData();

    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_TRUE(tk.output().contains(" Closed Tallowick\n"));
}
