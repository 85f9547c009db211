// The schedule with the real programs: a line for the next minute, the restart hook with a
// rotation file, and an order to a second instance when this one's server stops.
#include <gtest/gtest.h>

#include <csignal>

#include <QDateTime>
#include <QFile>
#include <QTcpSocket>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

void writeIn(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray zelt(const char* game)
{
    return QFile::encodeName(binDir()) + "/zelt -game " + game;
}

QByteArray startedEntry(const char* game)
{
    return " Started " + zelt(game) + " -console\n";
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// The time stamp ("HH:mm") of the first log line holding `text`.
QByteArray minuteOf(const QByteArray& output, const QByteArray& text)
{
    const qsizetype at = output.indexOf(text);
    if (at < 0)
        return {};
    const qsizetype lineStart = output.lastIndexOf('\n', at) + 1;
    return output.mid(lineStart + 11, 5);
}

}  // namespace

TEST(ScheduleProcess, LineForTheNextMinuteSwitchesZeltAndTheWebPortMoves)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("nextminute"));
    // The minute after this one, minute 0 like any other.
    const QDateTime due = QDateTime::currentDateTime().addSecs(60);
    const QByteArray hhmm = due.toString(QStringLiteral("HH:mm")).toLatin1();
    writeIn(folder, QStringLiteral("schedule.txt"),
            QByteArray::number(due.time().minute()) + " " + QByteArray::number(due.time().hour()) + " * * * -R:maps.dat\r\n");
    writeIn(folder, QStringLiteral("maps.dat"), zelt("one") + "\r\n<Second>" + zelt("two") + "\r\n");
    const quint16 firstPort = freePort();
    const quint16 secondPort = freePort();
    writeIn(folder, QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(firstPort) + "\r\n");

    QProcessEnvironment env = host.env;
    env.insert(QStringLiteral("TALLOWICK_TEST_SCHEDULE_TICK_MS"), QStringLiteral("500"));
    SupervisorProcess tk(folder, env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"),
              QStringLiteral("zero")});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return accepts(firstPort); }, 5000)) << tk.output().constData();
    writeIn(folder, QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(secondPort) + "\r\n");

    const QByteArray moved = " Webserver port changing from " + QByteArray::number(firstPort) + " to  "
                             + QByteArray::number(secondPort) + "\n";
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(moved); }, 70000)) << tk.output().constData();
    EXPECT_TRUE(waitFor([&] { return accepts(secondPort) && !accepts(firstPort); }, 5000)) << tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(startedEntry("two")); }, 140000)) << tk.output().constData();
    const QByteArray output = tk.output();
    // Stopped and started again at that minute, not before.
    EXPECT_EQ(minuteOf(output, " Closed program \n"), hhmm) << output.constData();
    EXPECT_EQ(minuteOf(output, startedEntry("two")), hhmm) << output.constData();
    EXPECT_FALSE(output.contains(startedEntry("one"))) << output.constData();
    ASSERT_TRUE(waitFor([&] { return processGone(first); }, 5000));
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder) > 0 && serverPidFrom(folder) != first; }, 15000));

    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(ScheduleProcess, KilledZeltComesBackWithTheNextLineOfTheRotationFile)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("rotation"));
    writeIn(folder, QStringLiteral("schedule.txt"), "98 98 98 98 98 -R:maps.dat\r\n");
    writeIn(folder, QStringLiteral("maps.dat"), zelt("one") + "\r\n" + zelt("two") + "\r\n");
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"),
              QStringLiteral("zero")});
    qint64 pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();

    for (const char* next : {"two", "one"}) {
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return tk.output().contains(startedEntry(next)); }, 15000)) << tk.output().constData();
        ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder) > 0 && serverPidFrom(folder) != pid; }, 15000));
        pid = serverPidFrom(folder);
    }
    EXPECT_EQ(tk.output().count(" Crash - Restarting "), 2) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(ScheduleProcess, StoppingOneServerStopsTheOtherInstanceItOrders)
{
    IsolatedHost host;
    const QString a = host.makeInstance(QStringLiteral("first"));
    const QString b = host.makeInstance(QStringLiteral("second"));
    writeIn(a, QStringLiteral("schedule.txt"), "98 98 98 1 0 TKCMDSTOP ../second/\r\n");
    SupervisorProcess tkB(b, host.env);
    tkB.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"), QStringLiteral("b")});
    SupervisorProcess tkA(a, host.env);
    tkA.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"), QStringLiteral("a")});
    qint64 serverA = 0;
    qint64 serverB = 0;
    ASSERT_TRUE(waitFor([&] { return (serverA = serverPidFrom(a)) > 0 && (serverB = serverPidFrom(b)) > 0; }, 15000))
        << tkA.output().constData() << tkB.output().constData();

    writeIn(a, QStringLiteral("stop.cmd"), "");
    ASSERT_TRUE(waitFor([&] { return tkB.output().contains(" stop.cmd detected.\n"); }, 15000)) << tkB.output().constData();
    EXPECT_TRUE(waitFor([&] { return processGone(serverA) && processGone(serverB); }, 10000));
    EXPECT_TRUE(waitFor([&] { return serverPidFrom(b) == 0 && !QFile::exists(b + QStringLiteral("/STOP.Cmd")); }, 5000));
    // B's supervisor stays, its server stopped; A's too.
    EXPECT_TRUE(tkB.output().contains(" Closed program \n"));
    EXPECT_EQ(serverPidFrom(a), 0);

    ASSERT_TRUE(tkA.stopWith(SIGTERM));
    ASSERT_TRUE(tkB.stopWith(SIGTERM));
}

namespace {

// A fresh instance's tallowick.cfg with the log on and a restart delay.
QByteArray settingsWithRestartDelay(int seconds)
{
    return "0\r\n0\r\n0\r\n1\r\n0\r\n" + QByteArray::number(seconds)
           + "\r\n5\r\n0\r\n\r\nyou@example.com\r\n\r\n\r\n\r\n"
             "0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n";
}

qsizetype zeltStarts(const QByteArray& output)
{
    return output.count(" Started " + QFile::encodeName(binDir()) + "/zelt ");
}

QByteArray minuteAndHour(const QDateTime& when)
{
    return QByteArray::number(when.time().minute()) + " " + QByteArray::number(when.time().hour());
}

}  // namespace

TEST(ScheduleProcess, StopCmdDuringTheDelayOfAScheduledStartKeepsZeltStopped)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("stopwins"));
    const QDateTime due = QDateTime::currentDateTime().addSecs(60);
    writeIn(folder, QStringLiteral("tallowick.cfg"), settingsWithRestartDelay(15));
    writeIn(folder, QStringLiteral("schedule.txt"), minuteAndHour(due) + " * * * START\r\n");
    QProcessEnvironment env = host.env;
    env.insert(QStringLiteral("TALLOWICK_TEST_SCHEDULE_TICK_MS"), QStringLiteral("500"));
    SupervisorProcess tk(folder, env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-game"), QStringLiteral("wait")});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();

    // At the minute the START stops zelt and waits its 15 s; stop.cmd comes in that wait.
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(" Closed program \n"); }, 70000)) << tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return processGone(first); }, 5000));
    writeIn(folder, QStringLiteral("stop.cmd"), "");
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(" stop.cmd detected.\n"); }, 10000)) << tk.output().constData();
    EXPECT_TRUE(waitFor([&] { return tk.output().contains(" START cancelled: "); }, 10000)) << tk.output().constData();
    // Well past the end of the delay, no zelt came back.
    EXPECT_FALSE(waitFor([&] { return zeltStarts(tk.output()) > 1 || serverPidFrom(folder) > 0; }, 20000))
        << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(ScheduleProcess, StartedAfterARestartOffTheKilledZeltStaysDown)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("window"));
    const QDateTime now = QDateTime::currentDateTime();
    writeIn(folder, QStringLiteral("schedule.txt"),
            minuteAndHour(now.addSecs(-10 * 60)) + " * * * " + zelt("night") + "\r\n" + minuteAndHour(now.addSecs(-3 * 60))
                + " * * * RESTARTOFF\r\n");
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless")});
    qint64 pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();
    // PROCESS.PID is written before the entry reaches the output.
    EXPECT_TRUE(waitFor([&] { return tk.output().contains(startedEntry("night")); }, 5000)) << tk.output().constData();

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder) == 0; }, 15000)) << tk.output().constData();
    // Several check intervals later it is still down.
    EXPECT_FALSE(waitFor([&] { return zeltStarts(tk.output()) > 1 || serverPidFrom(folder) > 0; }, 12000))
        << tk.output().constData();
    EXPECT_FALSE(tk.output().contains(" Crash - Restarting ")) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}
