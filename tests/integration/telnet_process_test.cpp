// A server on a "Linux host" over a real telnet login: Debian's telnetd and /bin/login on
// 127.0.0.1, a test user with bash, the supervisor starting, checking, restarting and stopping
// a real program there.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "process_fixture.h"

namespace {

const QString kTelnetd = QStringLiteral("/usr/sbin/telnetd");

bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// Pids of the processes that run as `uid`.
QList<qint64> processesOf(uid_t uid)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
        const QRegularExpression uidLine(QStringLiteral("\\nUid:\\s+(\\d+)"));
        const auto m = uidLine.match(QString::fromLatin1(status));
        if (m.hasMatch() && m.captured(1).toUInt() == uid)
            pids << pid;
    }
    return pids;
}

/// A login of the test's own with bash and its usual prompt; removed with all it ran.
struct TestUser {
    QString name = QStringLiteral("tktelnet%1").arg(::getpid());
    QString password = QStringLiteral("Tk-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    QString home;
    uid_t uid = 0;
    bool made = false;

    bool make()
    {
        made = run(QStringLiteral("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/bash"), name});
        if (!made || !run(QStringLiteral("chpasswd"), {}, (name + u':' + password + u'\n').toUtf8()))
            return false;
        const passwd* entry = ::getpwnam(name.toLocal8Bit().constData());
        if (!entry)
            return false;
        uid = entry->pw_uid;
        home = QString::fromLocal8Bit(entry->pw_dir);
        return QFile::exists(home + QStringLiteral("/.bashrc"));
    }
    ~TestUser()
    {
        if (!made)
            return;
        // Everything the logins ran, ended by its pid, before the user goes.
        for (int round = 0; round < 20 && uid != 0; ++round) {
            const QList<qint64> left = processesOf(uid);
            if (left.isEmpty())
                break;
            for (qint64 pid : left)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            waitFor([&] { return processesOf(uid).isEmpty(); }, 1000);
        }
        run(QStringLiteral("userdel"), {QStringLiteral("-r"), name});
    }
};

/// telnetd behind the accept-and-spawn script, ended (with its logins) by its pid.
struct TelnetServer {
    QProcess process;
    int port = 0;
    bool start(const QString& pidFile)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), {binDir() + QStringLiteral("/telnetd_spawn.py"), pidFile});
        if (!process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.endsWith('\n') && process.waitForReadyRead(15000))
            line += process.readLine();
        port = line.startsWith("PORT ") ? line.mid(5).trimmed().toInt() : 0;
        return port > 0;
    }
    ~TelnetServer()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

/// The pids "Linux: process id N" entries name, in order.
QList<qint64> startedPids(const QByteArray& output)
{
    QList<qint64> pids;
    static const QRegularExpression entry(QStringLiteral("Linux: process id (\\d+)"));
    for (auto it = entry.globalMatch(QString::fromLatin1(output)); it.hasNext();)
        pids << it.next().captured(1).toLongLong();
    return pids;
}

bool runsAs(qint64 pid, uid_t uid)
{
    return !processGone(pid) && processesOf(uid).contains(pid);
}

}  // namespace

/// A test user with a server script in ~/srv, telnetd on 127.0.0.1 and an instance folder
/// whose settings log in to it as that user.
class TelnetHost : public ::testing::Test {
protected:
    TestUser user;
    IsolatedHost host;
    TelnetServer telnet;
    QString srv;
    QString folder;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the test makes a user to log in to over telnet";
        if (!QFile::exists(kTelnetd) || !QFile::exists(QStringLiteral("/bin/login")))
            GTEST_SKIP() << "needs Debian's inetutils-telnetd and /bin/login";

        ASSERT_TRUE(user.make()) << "could not make the test user " << user.name.toStdString();
        // The server: a script that notes its pid and turns into a long sleep.
        srv = user.home + QStringLiteral("/srv");
        ASSERT_TRUE(QDir().mkpath(srv));
        QFile script(srv + QStringLiteral("/start.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$$ $*\" >> \"$HOME/srv/started\"\nexec sleep 600\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                              | QFile::ReadOther | QFile::ExeOther);
        ASSERT_TRUE(run(QStringLiteral("chown"), {QStringLiteral("-R"), user.name + u':' + user.name, srv}));

        ASSERT_TRUE(telnet.start(host.root.path() + QStringLiteral("/telnetd.pids")));

        folder = host.makeInstance(QStringLiteral("linux"));
        QFile cfg(folder + QStringLiteral("/tallowick.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n5\r\n0\r\n\r\n\r\n127.0.0.1:" + QByteArray::number(telnet.port) + "\r\n"
                  + user.name.toUtf8() + "\r\n" + user.password.toUtf8()
                  + "\r\n0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n");
        cfg.close();
    }
    QStringList launchArguments() const
    {
        return {QStringLiteral("--headless"), QStringLiteral("LX:") + srv + QStringLiteral("/start.sh"), QStringLiteral("+map"),
                QStringLiteral("de_dust")};
    }
};

TEST_F(TelnetHost, StartsChecksRestartsAndStopsAServerOverARealTelnetLogin)
{
    SupervisorProcess tk(folder, host.env);
    tk.start(launchArguments());

    // Logged in, started in the background in its folder, its pid seen.
    ASSERT_TRUE(waitFor([&] { return startedPids(tk.output()).size() == 1; }, 30000)) << tk.output().constData();
    const qint64 first = startedPids(tk.output()).first();
    EXPECT_TRUE(runsAs(first, user.uid));
    EXPECT_EQ(readAll(srv + QStringLiteral("/started")), QByteArray::number(first) + " +map de_dust\n");
    EXPECT_TRUE(tk.output().contains("Telnet: logged in to 127.0.0.1:" + QByteArray::number(telnet.port) + " as "
                                     + user.name.toUtf8()));
    EXPECT_FALSE(tk.output().contains("Drive/Path"));
    EXPECT_EQ(serverPidFrom(folder), 0) << "a pid of another host is no local pid";

    // Checked every cycle while it runs; no restart.
    QThread::sleep(6);
    EXPECT_FALSE(tk.output().contains("Crash - Restarting")) << tk.output().constData();
    EXPECT_FALSE(tk.output().contains("no longer runs")) << tk.output().constData();

    // Killed on the host: seen gone at the next check and started again.
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return startedPids(tk.output()).size() == 2; }, 40000)) << tk.output().constData();
    const QByteArray afterCrash = tk.output();
    EXPECT_TRUE(afterCrash.contains("Linux: process " + QByteArray::number(first) + " no longer runs"));
    EXPECT_TRUE(afterCrash.contains("Crash - Restarting LX:" + srv.toUtf8() + "/start.sh +map de_dust"));
    const qint64 second = startedPids(afterCrash).last();
    EXPECT_NE(second, first);
    EXPECT_TRUE(runsAs(second, user.uid));

    // Stop: killed on the host, not started again.
    QFile stop(folder + QStringLiteral("/stop.cmd"));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    ASSERT_TRUE(waitFor([&] { return processGone(second); }, 30000)) << tk.output().constData();
    QThread::sleep(3);
    EXPECT_EQ(startedPids(tk.output()).size(), 2) << tk.output().constData();

    // Started again, then the supervisor ends: the server on the host goes with it.
    QFile start(folder + QStringLiteral("/start.cmd"));
    ASSERT_TRUE(start.open(QIODevice::WriteOnly));
    start.close();
    ASSERT_TRUE(waitFor([&] { return startedPids(tk.output()).size() == 3; }, 30000)) << tk.output().constData();
    const qint64 third = startedPids(tk.output()).last();
    EXPECT_TRUE(runsAs(third, user.uid));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return processGone(third); }, 5000)) << tk.output().constData();
    EXPECT_FALSE(tk.output().contains(user.password.toUtf8())) << "the password reached the log";
    if (qEnvironmentVariableIsSet("TALLOWICK_SHOW_LOG"))
        std::fprintf(stderr, "%s", tk.output().constData());
}

TEST_F(TelnetHost, ASupervisorKilledAndStartedAgainTakesOverTheServerOnTheHost)
{
    SupervisorProcess first(folder, host.env);
    SupervisorProcess* tk = &first;
    tk->start(launchArguments());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/REMOTE.START")); }, 30000)) << tk->output().constData();
    const QList<qint64> started = startedPids(tk->output());
    ASSERT_EQ(started.size(), 1) << tk->output().constData();
    const qint64 server = started.first();
    ASSERT_TRUE(tk->stopWith(SIGKILL));
    // The login is gone with the supervisor's connection; the server stays on the host.
    QThread::sleep(2);
    ASSERT_TRUE(runsAs(server, user.uid)) << "the server did not outlive the telnet login";

    SupervisorProcess again(folder, host.env);
    again.start(launchArguments());
    ASSERT_TRUE(waitFor([&] { return again.output().contains("Resumed LX:"); }, 40000)) << again.output().constData();
    EXPECT_TRUE(again.output().contains("Linux: process " + QByteArray::number(server) + " still runs on 127.0.0.1:"
                                        + QByteArray::number(telnet.port) + ", taken over"));
    // Its checks go on without a restart, and nothing else was started there.
    QThread::sleep(6);
    const QByteArray log = again.output();
    EXPECT_TRUE(startedPids(log).isEmpty()) << log.constData();
    EXPECT_FALSE(log.contains("Crash - Restarting")) << log.constData();
    EXPECT_FALSE(log.contains("Started LX:")) << log.constData();
    EXPECT_EQ(readAll(srv + QStringLiteral("/started")), QByteArray::number(server) + " +map de_dust\n") << "one server on the host";
    EXPECT_TRUE(runsAs(server, user.uid));

    // It is this supervisor's server now: it goes down with it.
    ASSERT_TRUE(again.stopWith(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return processGone(server); }, 5000)) << again.output().constData();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/REMOTE.START")));
}
