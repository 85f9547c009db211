// Taking over a server a killed supervisor left running, with the real programs: the line that
// runs, the whole tree, an autorun slot's folder, and process files that a full disk held back.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

QString zelt()
{
    return binDir() + QStringLiteral("/zelt");
}

// A pid a script wrote, with the start time that names that very process.
struct Leftover {
    qint64 pid = 0;
    QByteArray startTime;
    bool gone() const { return startTimeOf(pid) != startTime; }
};

bool readLeftover(const QString& path, Leftover* out)
{
    const qint64 pid = readAll(path).trimmed().toLongLong();
    if (pid <= 0 || processGone(pid))
        return false;
    *out = {pid, startTimeOf(pid)};
    return !out->startTime.isEmpty();
}

// Waits for the first supervisor's server, then kills the supervisor as kill -9 would.
qint64 serverOfKilledSupervisor(SupervisorProcess& first, const QString& folder, ServerCleanup& cleanup)
{
    qint64 server = 0;
    EXPECT_TRUE(waitFor([&] {
        server = serverPidFrom(folder);
        return server > 0 && !processGone(server) && QFile::exists(folder + QStringLiteral("/PROCESS.START"));
    })) << first.output().constData();
    cleanup.add(server);
    EXPECT_TRUE(first.stopWith(SIGKILL));
    EXPECT_FALSE(processGone(server));
    return server;
}

}  // namespace

TEST(AdoptionProcess, NewLineWaitsForTheNextStart)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("line"));
    const QString oldPort = QString::number(freePort());
    const QString newPort = QString::number(freePort());
    ServerCleanup cleanup;
    SupervisorProcess first(folder, host.env);
    first.start({QStringLiteral("--headless"), zelt(), QStringLiteral("-port"), oldPort});
    const qint64 server = serverOfKilledSupervisor(first, folder, cleanup);

    SupervisorProcess second(folder, host.env);
    second.start({QStringLiteral("--headless"), QStringLiteral("/L1"), zelt(), QStringLiteral("-port"), newPort});
    const QByteArray entry = " Resumed " + QFile::encodeName(zelt()) + " -port " + oldPort.toLatin1()
                             + " -console; the new command line applies at the next start\n";
    ASSERT_TRUE(waitFor([&] { return second.output().contains(entry); })) << second.output().constData();
    EXPECT_EQ(serverPidFrom(folder), server);
    EXPECT_TRUE(readAll(folder + QStringLiteral("/PROCESS.START")).contains(" -port " + oldPort.toLatin1() + " -console"));

    dropFile(folder, QStringLiteral("stop.cmd"));
    dropFile(folder, QStringLiteral("start.cmd"));
    qint64 next = 0;
    ASSERT_TRUE(waitFor([&] {
        next = serverPidFrom(folder);
        return next > 0 && next != server && !processGone(next);
    })) << second.output().constData();
    cleanup.add(next);
    EXPECT_TRUE(commandLineOf(next).contains(QByteArray("-port\0", 6) + newPort.toLatin1() + '\0'));
    EXPECT_TRUE(processGone(server));
    ASSERT_TRUE(second.stopWith(SIGTERM));
}

TEST(AdoptionProcess, LeftoversOfAnAdoptedServerEndAtRestartAndAtShutdown)
{
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restart" : "shut-down");
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("tree"));
        // One leftover in a session of its own from the start, one made after the take-over (its
        // parent then ends, so it goes to whatever reaper is above the server).
        const QString body = QStringLiteral(
            "cd '%1' && rm -f early.pid late.pid && "
            "setsid -f sh -c 'echo $$ > early.pid; exec sleep 7121' && "
            "while [ ! -e go ]; do sleep 0.1; done; "
            "setsid -f sh -c 'echo $$ > late.pid; exec sleep 7122'; "
            "exec sleep 7123").arg(folder);
        const QStringList server{QStringLiteral("/bin/sh"), QStringLiteral("-c"), body};
        ServerCleanup cleanup;
        SupervisorProcess first(folder, host.env);
        first.start(QStringList{QStringLiteral("--headless")} + server);
        Leftover early;
        ASSERT_TRUE(waitFor([&] { return readLeftover(folder + QStringLiteral("/early.pid"), &early); }))
            << first.output().constData();
        cleanup.add(early.pid);
        const qint64 shell = serverOfKilledSupervisor(first, folder, cleanup);

        SupervisorProcess second(folder, host.env);
        second.start(QStringList{QStringLiteral("--headless")} + server);
        ASSERT_TRUE(waitFor([&] { return second.output().contains(" Resumed "); })) << second.output().constData();
        dropFile(folder, QStringLiteral("go"));
        Leftover late;
        ASSERT_TRUE(waitFor([&] { return readLeftover(folder + QStringLiteral("/late.pid"), &late); }));
        cleanup.add(late.pid);

        if (restart) {
            ASSERT_EQ(::kill(static_cast<pid_t>(shell), SIGKILL), 0);
            ASSERT_TRUE(waitFor([&] { return second.output().contains(" Crash - Restarting "); }, 30000))
                << second.output().constData();
            EXPECT_TRUE(waitFor([&] { return early.gone() && late.gone(); }, 10000));
            qint64 next = 0;
            ASSERT_TRUE(waitFor([&] {
                next = serverPidFrom(folder);
                return next > 0 && next != shell && !processGone(next);
            })) << second.output().constData();
            cleanup.add(next);
        }
        ASSERT_TRUE(second.stopWith(SIGTERM));
        EXPECT_TRUE(waitFor([&] { return early.gone() && late.gone() && processGone(shell); }, 5000))
            << second.output().constData();
    }
}

TEST(AdoptionProcess, AutorunSlotFromTwoFoldersGivesOneSupervisor)
{
    IsolatedHost host;
    const QString a = host.makeInstance(QStringLiteral("a"));
    const QString b = host.makeInstance(QStringLiteral("b"));
    const QString slotFolder = host.makeInstance(QStringLiteral("slot"));
    {
        QSettings registry(host.registryPath(), QSettings::IniFormat);
        registry.setValue(QStringLiteral("Software/Microsoft/Windows/CurrentVersion/Run/TK1"),
                          QStringLiteral("/usr/bin/env -C ") + slotFolder + QStringLiteral(" tallowick /TK1 zelt"));
    }
    ServerCleanup cleanup;
    SupervisorProcess first(a, host.env);
    first.start({QStringLiteral("--headless"), QStringLiteral("/TK1"), zelt()});
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] {
        server = serverPidFrom(slotFolder);
        return server > 0 && !processGone(server);
    })) << first.output().constData();
    cleanup.add(server);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(slotFolder + QStringLiteral("/Tallowick.PID")); }));

    QProcess second;
    second.setWorkingDirectory(b);
    second.setProcessEnvironment(host.env);
    second.start(binDir() + QStringLiteral("/tallowick"), {QStringLiteral("--headless"), QStringLiteral("/TK1"), zelt()});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 2) << second.readAllStandardOutput().constData();
    EXPECT_TRUE(second.readAllStandardError().contains("pid " + QByteArray::number(first.pid())));

    for (const QString& working : {a, b}) {
        EXPECT_FALSE(QFile::exists(working + QStringLiteral("/Tallowick.PID"))) << working.toStdString();
        EXPECT_FALSE(QFile::exists(working + QStringLiteral("/PROCESS.PID"))) << working.toStdString();
    }
    EXPECT_EQ(serverPidFrom(slotFolder), server);
    ASSERT_TRUE(first.stopWith(SIGTERM));
    EXPECT_FALSE(QFile::exists(slotFolder + QStringLiteral("/Tallowick.PID")));
    EXPECT_TRUE(processGone(server));
}

TEST(AdoptionProcess, FilesAFullDiskHeldBackAreWrittenOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs for a full disk needs root";
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("full"));
    const QByteArray target = QFile::encodeName(folder);
    if (::mount("tallowick-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{target};
    writeSettings(folder, {});
    // Filled to the last block.
    const QString filler = folder + QStringLiteral("/filler");
    {
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    ServerCleanup cleanup;
    SupervisorProcess first(folder, host.env);
    first.start({QStringLiteral("--headless"), zelt()});
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] {
        const QList<qint64> children = childrenOf(first.pid());
        server = children.isEmpty() ? 0 : children.first();
        return server > 0 && first.output().contains(" Started ");
    })) << first.output().constData();
    cleanup.add(server);
    QThread::msleep(2500);
    const QByteArray startRecord = QFile::encodeName(folder) + "/PROCESS.START: No space left on device";
    EXPECT_EQ(first.output().count(startRecord), 1) << first.output().constData();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PROCESS.START")));

    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(waitFor([&] {
        return serverPidFrom(folder) == server && QFile::exists(folder + QStringLiteral("/PROCESS.START"))
               && QFile::exists(folder + QStringLiteral("/Tallowick.PID"));
    }, 10000)) << first.output().constData();
    EXPECT_EQ(first.output().count(startRecord), 1);
    ASSERT_TRUE(first.stopWith(SIGKILL));

    SupervisorProcess second(folder, host.env);
    second.start({QStringLiteral("--headless"), zelt()});
    ASSERT_TRUE(waitFor([&] { return second.output().contains(" Resumed "); })) << second.output().constData();
    EXPECT_TRUE(childrenOf(second.pid()).isEmpty());
    EXPECT_FALSE(processGone(server));
    ASSERT_TRUE(second.stopWith(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return processGone(server); }, 5000));
}
