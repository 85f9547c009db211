// Restarts and processes with the real programs: crash loops, leftovers, the gentle stop, one
// supervisor per folder, adoption after a kill, signals, orders during a restart delay, console.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>

#include "process_fixture.h"
#include "tests/child_process.h"

namespace {

QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Live processes whose command line is exactly `argv` (NUL-separated).
QList<qint64> processesRunning(const QByteArray& argv)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && commandLineOf(pid) == argv)
            found << pid;
    }
    return found;
}

// Every file of the folder with its bytes, but the server's own output.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!name.startsWith(QLatin1String("console.log")))
            files.insert(name, readAll(folder + QLatin1Char('/') + name));
    return files;
}

QString zelt()
{
    return binDir() + QStringLiteral("/zelt");
}

QByteArray startedZelt()
{
    return " Started " + QFile::encodeName(zelt()) + " -console\n";
}

bool runsServer(const QString& folder, qint64* pid = nullptr)
{
    const qint64 p = serverPidFrom(folder);
    if (pid)
        *pid = p;
    return p > 0 && !processGone(p);
}

// Starts a headless supervisor of `server` and waits until that server runs; the server is ended
// at the end of the test whatever happens.
void startAndWaitForServer(SupervisorProcess& tk, const QString& folder, const QString& server,
                           ServerCleanup& cleanup, qint64* pid)
{
    tk.start({QStringLiteral("--headless"), server});
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, pid); })) << tk.output().constData();
    cleanup.add(*pid);
}

}  // namespace

TEST(RestartProcess, CrashLoopTurnsOncePerInterval)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("loop"));
    const QString script = writeScript(folder, QStringLiteral("exit3"), "exit 3");
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), script});
    QThread::msleep(16000);
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    const QByteArray out = tk.output();
    // With the 5 s interval: launches at 0, 5, 10 and 15 s, where a tight loop made thousands.
    const qsizetype starts = out.count(" Started " + QFile::encodeName(script) + "\n");
    EXPECT_GE(starts, 3) << out.constData();
    EXPECT_LE(starts, 5) << out.constData();
    EXPECT_EQ(out.count(" Crash - Restarting "), starts - 1);
    // Each end is logged as it happens, the last one's too, though no restart followed it.
    const qsizetype ended = out.count(" Server ended: exit code 3 after ");
    EXPECT_GE(ended, starts - 1) << out.constData();
    EXPECT_LE(ended, starts) << out.constData();
}

TEST(RestartProcess, LeftoversEndBeforeTheRelaunchAndAtShutdown)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("leftovers"));
    // One child in the background, one in a session of its own; the server itself ends after 2 s.
    const QString script = writeScript(folder, QStringLiteral("leaver"), "sleep 6111 &\nsetsid -f sleep 6121\nsleep 2");
    const QByteArray background("sleep\0" "6111\0", 11);
    const QByteArray ownSession("sleep\0" "6121\0", 11);
    ServerCleanup cleanup;
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), script});
    QList<qint64> first;
    ASSERT_TRUE(waitFor([&] {
        first = processesRunning(background) + processesRunning(ownSession);
        return first.size() == 2;
    })) << tk.output().constData();
    for (const qint64 pid : first)
        cleanup.add(pid);

    const QByteArray started = " Started " + QFile::encodeName(script) + "\n";
    ASSERT_TRUE(waitFor([&] { return tk.output().count(started) >= 2; })) << tk.output().constData();
    for (const qint64 pid : first)
        EXPECT_TRUE(processGone(pid)) << pid;
    QList<qint64> second;
    ASSERT_TRUE(waitFor([&] {
        second = processesRunning(background) + processesRunning(ownSession);
        return second.size() == 2;
    })) << tk.output().constData();
    for (const qint64 pid : second)
        cleanup.add(pid);

    ASSERT_TRUE(tk.stopWith(SIGTERM));
    for (const qint64 pid : second)
        EXPECT_TRUE(waitFor([&] { return processGone(pid); }, 5000)) << pid;
}

TEST(RestartProcess, StopGivesTheServerItsGraceToSave)
{
    const struct { const char* grace; bool saved; } cases[] = {{nullptr, true}, {"STOPGRACE 0\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grace ? c.grace : "default");
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("grace"));
        if (c.grace) {
            QFile www(folder + QStringLiteral("/wwwconfig.cfg"));
            ASSERT_TRUE(www.open(QIODevice::WriteOnly));
            www.write(c.grace);
        }
        const QString saved = folder + QStringLiteral("/saved.txt");
        const QString script = writeScript(
            folder, QStringLiteral("saver"),
            "trap 'echo saved > \"" + QFile::encodeName(saved) + "\"; exit 0' TERM\nwhile :; do sleep 0.1; done");
        ServerCleanup cleanup;
        SupervisorProcess tk(folder, host.env);
        qint64 server = 0;
        ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(tk, folder, script, cleanup, &server));
        QThread::msleep(300);  // the trap is set

        ASSERT_TRUE(tk.stopWith(SIGTERM));
        EXPECT_TRUE(processGone(server));
        EXPECT_EQ(readAll(saved), c.saved ? QByteArray("saved\n") : QByteArray()) << tk.output().constData();
        EXPECT_TRUE(tk.output().contains(" Closed program \n"));
    }
}

TEST(RestartProcess, SecondSupervisorInTheFolderIsRefusedAndTouchesNothing)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("busy"));
    ServerCleanup cleanup;
    SupervisorProcess first(folder, host.env);
    qint64 server = 0;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(first, folder, zelt(), cleanup, &server));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/PROCESS.START")); }));
    QThread::msleep(200);
    const QMap<QString, QByteArray> before = folderContents(folder);

    QProcess second;
    second.setWorkingDirectory(folder);
    second.setProcessEnvironment(host.env);
    second.start(binDir() + QStringLiteral("/tallowick"), {QStringLiteral("--headless"), zelt()});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 2);
    const QByteArray err = second.readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.contains("pid " + QByteArray::number(first.pid()))) << err.constData();
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());

    EXPECT_EQ(folderContents(folder), before);
    EXPECT_EQ(serverPidFrom(folder), server);
    EXPECT_FALSE(processGone(server));
    ASSERT_TRUE(first.stopWith(SIGTERM));
}

TEST(RestartProcess, KilledSupervisorsServerIsAdoptedByTheNextOne)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("adopt"));
    ServerCleanup cleanup;
    SupervisorProcess first(folder, host.env);
    qint64 server = 0;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(first, folder, zelt(), cleanup, &server));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/PROCESS.START")); }));
    ASSERT_TRUE(first.stopWith(SIGKILL));
    ASSERT_FALSE(processGone(server));

    SupervisorProcess second(folder, host.env);
    second.start({QStringLiteral("--headless"), zelt()});
    ASSERT_TRUE(waitFor([&] { return second.output().contains(" Resumed " + QFile::encodeName(zelt())); }))
        << second.output().constData();
    EXPECT_FALSE(second.output().contains(startedZelt())) << second.output().constData();
    EXPECT_TRUE(waitFor([&] { return serverPidFrom(folder) == server; }));
    EXPECT_TRUE(childrenOf(second.pid()).isEmpty());

    // Adopted means supervised: the stop takes it down.
    ASSERT_TRUE(second.stopWith(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return processGone(server); }, 5000));
}

TEST(RestartProcess, HangupAndQuitTearDownInOrder)
{
    for (const int sig : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("hangup"));
        ServerCleanup cleanup;
        SupervisorProcess tk(folder, host.env);
        qint64 server = 0;
        ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(tk, folder, zelt(), cleanup, &server));
        ASSERT_TRUE(tk.stopWith(sig));
        EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tk.exitCode(), 0);
        EXPECT_TRUE(tk.output().contains(" Closed Tallowick\n")) << tk.output().constData();
        EXPECT_TRUE(processGone(server));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
        EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
    }
}

TEST(RestartProcess, ClosedOutputAndUserSignalsLeaveItSupervising)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("pipe"));
    ServerCleanup cleanup;
    QProcess tk;
    tk.setWorkingDirectory(folder);
    tk.setProcessEnvironment(host.env);
    tk.start(binDir() + QStringLiteral("/tallowick"), {QStringLiteral("--headless"), zelt()});
    ASSERT_TRUE(tk.waitForStarted(10000));
    // As `tallowick ... | head -1` once head has gone: every log line meets a closed pipe.
    tk.closeReadChannel(QProcess::StandardOutput);
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, &first); }));
    cleanup.add(first);
    ::kill(static_cast<pid_t>(tk.processId()), SIGUSR1);
    ::kill(static_cast<pid_t>(tk.processId()), SIGUSR2);
    dropFile(folder, QStringLiteral("stop.cmd"));
    dropFile(folder, QStringLiteral("start.cmd"));
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, &second) && second != first; }));
    cleanup.add(second);
    EXPECT_EQ(tk.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(tk.processId()), SIGTERM);
    ASSERT_TRUE(tk.waitForFinished(20000));
    EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tk.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
}

TEST(RestartProcess, LostDisplayTearsDownInOrder)
{
    testkit::Child xvfb;
    const std::string display = testkit::startXvfb(xvfb);
    if (display.empty())
        GTEST_SKIP() << "Xvfb did not start";
    IsolatedHost host;
    host.env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    const QString folder = host.makeInstance(QStringLiteral("display"));
    writeSettings(folder, {{4, "1"}});  // a windowed supervisor logs to its window and the file
    ServerCleanup cleanup;
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("/bin/sleep"), QStringLiteral("600")});  // a server that needs no display
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, &server); })) << tk.output().constData();
    cleanup.add(server);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/Tallowick.PID")); }));
    QThread::msleep(500);

    xvfb.stop();
    ASSERT_TRUE(tk.stopWith(0)) << tk.output().constData();
    EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
    const QByteArray log = readAll(folder + QStringLiteral("/Tallowick.log"));
    EXPECT_TRUE(log.contains(" Closed program \r\n")) << log.constData() << tk.output().constData();
    EXPECT_TRUE(log.contains(" Closed Tallowick\r\n")) << log.constData();
    EXPECT_TRUE(processGone(server));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
    EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
}

TEST(RestartProcess, StartAndDisableFilesDuringARestartDelay)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("delay"));
    writeSettings(folder, {{6, "6"}});  // a 6 s restart delay: control files are checked every 2 s
    ServerCleanup cleanup;
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), zelt()});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, &first); })) << tk.output().constData();
    cleanup.add(first);

    // Killed once it has run a whole interval, its end starts the crash handling at once.
    QThread::msleep(5500);
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QThread::msleep(500);
    dropFile(folder, QStringLiteral("start.cmd"));
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] { return runsServer(folder, &second) && second != first; })) << tk.output().constData();
    cleanup.add(second);
    QThread::msleep(1000);
    QByteArray out = tk.output();
    EXPECT_TRUE(out.contains(" start.cmd detected.\n")) << out.constData();
    EXPECT_EQ(out.count(startedZelt()), 2) << out.constData();
    EXPECT_EQ(childrenOf(tk.pid()), QList<qint64>{second});

    // A disable order during the next delay abandons that restart.
    QThread::msleep(5000);
    ASSERT_EQ(::kill(static_cast<pid_t>(second), SIGKILL), 0);
    QThread::msleep(500);
    dropFile(folder, QStringLiteral("disable.cmd"));
    QThread::msleep(8000);
    out = tk.output();
    EXPECT_TRUE(out.contains(" Entering disabled mode - templatedisabled.html will be used\n")) << out.constData();
    EXPECT_EQ(out.count(startedZelt()), 2) << out.constData();
    EXPECT_EQ(out.count(" Crash - Restarting "), 1) << out.constData();
    EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(RestartProcess, CrashIsLoggedWhenItHappensAndStaysLoggedWhenAStopCutsTheDelay)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("ended"));
    writeSettings(folder, {{6, "6"}});
    // It runs past the 5 s interval, so its end is seen at once.
    const QString script = writeScript(folder, QStringLiteral("crash"), "sleep 5.5; exit 3");
    ServerCleanup cleanup;
    SupervisorProcess tk(folder, host.env);
    qint64 server = 0;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(tk, folder, script, cleanup, &server));
    ASSERT_TRUE(waitFor([&] { return processGone(server); }));
    const QDateTime crashedAt = QDateTime::currentDateTime();

    const QByteArray entry = " Server ended: exit code 3 after 5 s\n";
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(entry); }, 5000)) << tk.output().constData();
    const QByteArray out = tk.output();
    const qsizetype at = out.indexOf(entry);
    const qsizetype lineStart = out.lastIndexOf('\n', at) + 1;
    const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(out.mid(lineStart, 19)), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    ASSERT_TRUE(stamp.isValid()) << out.constData();
    // Stamped with the crash's second, not with the restart 6 s later.
    EXPECT_LE(std::abs(stamp.secsTo(crashedAt)), 2) << out.constData();

    // A stop during the delay: no restart, and the end stays in the log.
    dropFile(folder, QStringLiteral("stop.cmd"));
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 9000 - crashedAt.msecsTo(QDateTime::currentDateTime()))));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    const QByteArray all = tk.output();
    EXPECT_EQ(all.count(entry), 1) << all.constData();
    EXPECT_EQ(all.count(" Crash - Restarting "), 0) << all.constData();
    EXPECT_EQ(all.count(" Started " + QFile::encodeName(script) + "\n"), 1) << all.constData();
}

TEST(RestartProcess, ConsoleLogRemovedOrRenamedDuringAFloodStaysBounded)
{
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renamed" : "removed");
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("moved"));
        {
            QFile www(folder + QStringLiteral("/wwwconfig.cfg"));
            ASSERT_TRUE(www.open(QIODevice::WriteOnly));
            www.write("CONSOLELOG 1\r\n");
        }
        // About 2 MB/s.
        const QString script = writeScript(folder, QStringLiteral("flood"), "while :; do head -c 20000 /dev/zero; sleep 0.01; done");
        ServerCleanup cleanup;
        SupervisorProcess tk(folder, host.env);
        qint64 server = 0;
        ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(tk, folder, script, cleanup, &server));
        const QString log = folder + QStringLiteral("/console.log");
        ASSERT_TRUE(waitFor([&] { return QFileInfo(log + QStringLiteral(".1")).size() > 0; }));
        if (rename)
            ASSERT_TRUE(QFile::rename(log, log + QStringLiteral(".old")));
        else
            ASSERT_TRUE(QFile::remove(log));

        // What the server writes to, named or not: 8 MB in 4 s without a bound.
        const QString held = QStringLiteral("/proc/%1/fd/1").arg(server);
        qint64 largest = 0;
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 4000) {
            largest = std::max(largest, QFileInfo(held).size());
            QThread::msleep(10);
        }
        EXPECT_LT(largest, 4 * 1024 * 1024);
        EXPECT_GT(largest, 0);
        EXPECT_FALSE(processGone(server));
        ASSERT_TRUE(tk.stopWith(SIGTERM));
    }
}

TEST(RestartProcess, FloodOfOutputKeepsConsoleLogUnderItsBound)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("flood"));
    {
        QFile www(folder + QStringLiteral("/wwwconfig.cfg"));
        ASSERT_TRUE(www.open(QIODevice::WriteOnly));
        www.write("CONSOLELOG 1\r\n");
    }
    const QString script = writeScript(folder, QStringLiteral("flood"),
                                       "while :; do echo 0123456789012345678901234567890123456789012345678901234567890123456789; done");
    ServerCleanup cleanup;
    SupervisorProcess tk(folder, host.env);
    qint64 server = 0;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForServer(tk, folder, script, cleanup, &server));

    const QString log = folder + QStringLiteral("/console.log");
    constexpr qint64 kBound = 1024 * 1024;
    // Watched for 3 s at least, and until a turn of the log was seen: on a loaded machine the
    // flood may need longer to fill the first megabyte.
    qint64 largest = 0;
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 3000 || (QFileInfo(log + QStringLiteral(".1")).size() <= kBound / 2 && watched.elapsed() < 30000)) {
        largest = std::max(largest, QFileInfo(log).size());
        QThread::msleep(10);
    }
    // A copy and truncate lags the writer a little, more on a loaded machine; nothing like the
    // unbounded growth.
    EXPECT_LT(largest, 4 * kBound);
    EXPECT_GT(QFileInfo(log + QStringLiteral(".1")).size(), kBound / 2);
    EXPECT_EQ(serverPidFrom(folder), server);
    EXPECT_FALSE(processGone(server));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}
