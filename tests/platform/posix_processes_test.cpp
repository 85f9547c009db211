// The Linux process layer, on real processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/file_rights.h"
#include "platform/linux/linux_own_process.h"
#include "platform/linux/posix_processes.h"
#include "tests/child_process.h"

namespace {

struct Stat {
    char state;
    pid_t ppid;
    quint64 startTime;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<Stat> procStat(pid_t pid)
{
    const std::string text = readAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    Stat st{};
    std::string skip;
    fields >> st.state >> st.ppid;
    for (int field = 5; field < 22; ++field)
        fields >> skip;
    fields >> st.startTime;
    return st;
}

bool exists(pid_t pid)
{
    return procStat(pid).has_value();
}

// Ended: gone, or a zombie nobody has reaped yet.
bool dead(pid_t pid)
{
    const std::optional<Stat> st = procStat(pid);
    return !st || st->state == 'Z';
}

using testkit::waitUntil;

std::string link(const std::string& path)
{
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::set<pid_t> childrenOfUs()
{
    std::set<pid_t> kids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (ok) {
            const std::optional<Stat> st = procStat(pid);
            if (st && st->ppid == getpid())
                kids.insert(pid);
        }
    }
    return kids;
}

std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> tids;
    for (const QString& name : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        tids.push_back(name.toInt());
    return tids;
}

// A pid written by a fixture script into a file, once the file holds a whole line.
pid_t pidFromFile(const QString& path)
{
    pid_t pid = 0;
    waitUntil([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = f.readAll();
        pid = text.endsWith('\n') ? text.trimmed().toInt() : 0;
        return pid > 0;
    });
    return pid;
}

QString binDir()
{
    return qEnvironmentVariable("TALLOWICK_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin"));
}

// Kills, by pid, whatever a test started and did not end itself (with its process group); the
// start time guards against a pid reused meanwhile. Then reaps what came back to us as
// subreaper: a container's init may never reap what we leave to it.
class Cleanup {
public:
    ~Cleanup()
    {
        for (const auto& [pid, startTime] : m_pids) {
            const std::optional<Stat> st = procStat(pid);
            if (!st || st->startTime != startTime || st->state == 'Z')
                continue;
            if (getpgid(pid) == pid)
                kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        const auto strays = [] {
            std::set<pid_t> kids = childrenOfUs();
            std::erase_if(kids, [](pid_t pid) { return getsid(pid) == getsid(0); });
            return kids;
        };
        waitUntil([&] { return std::ranges::all_of(strays(), dead); }, 2000);
        for (const pid_t pid : strays()) {
            if (dead(pid))
                waitpid(pid, nullptr, WNOHANG);
        }
    }
    void add(pid_t pid)
    {
        if (const std::optional<Stat> st = procStat(pid))
            m_pids.emplace_back(pid, st->startTime);
    }

private:
    std::vector<std::pair<pid_t, quint64>> m_pids;
};

StartRequest shell(const QString& script, const QString& folder)
{
    return {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}, folder, QString(), PriorityClass::Normal};
}

}  // namespace

TEST(PosixProcesses, StartsWithItsArgvFolderOutputAndSession)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work dir"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString out = dir.filePath(QStringLiteral("console.log"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    // A descriptor of ours without close-on-exec must not reach the server.
    const int ours = open("/dev/zero", O_RDONLY);
    ASSERT_GE(ours, 0);

    PosixProcessLauncher launcher;
    Cleanup cleanup;
    // "sh" without a slash: found on PATH. The trailing "true" keeps sh from exec'ing sleep.
    const QStringList words = {QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("echo out; echo err >&2; sleep 30; true"),
                               QStringLiteral("arg with  blanks"), QStringLiteral("it's \"quoted\""), QString(),
                               QStringLiteral("$HOME *")};
    int error = -1;
    std::unique_ptr<ServerProcess> p = launcher.start({words, work, out, PriorityClass::Normal}, &error);
    close(ours);
    ASSERT_TRUE(p) << std::strerror(error);
    EXPECT_EQ(error, 0);
    const pid_t pid = static_cast<pid_t>(p->pid());
    cleanup.add(pid);

    // Past the dynamic loader, whose descriptors are its own business.
    EXPECT_TRUE(waitUntil([&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "old\nout\nerr\n";
    }));
    QByteArray argv;
    for (const QString& w : words)
        argv += w.toLocal8Bit() + '\0';
    EXPECT_EQ(QByteArray::fromStdString(readAll("/proc/" + std::to_string(pid) + "/cmdline")), argv);
    const std::string proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ(link(proc + "/cwd"), QFileInfo(work).canonicalFilePath().toStdString());
    EXPECT_EQ(link(proc + "/fd/0"), "/dev/null");
    EXPECT_EQ(link(proc + "/fd/1"), QFileInfo(out).canonicalFilePath().toStdString());
    EXPECT_EQ(link(proc + "/fd/2"), QFileInfo(out).canonicalFilePath().toStdString());
    EXPECT_EQ(QDir(QString::fromStdString(proc + "/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(getpgid(pid), pid);

    EXPECT_TRUE(p->killTree());
    EXPECT_TRUE(p->waitForExit(5000));
    EXPECT_EQ(p->exitCode(), 128 + SIGKILL);
}

TEST(PosixProcesses, UnwritableOrMissingOutputGoesToDevNull)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    for (const QString& out : {QString(), dir.filePath(QStringLiteral("no/such/folder/console.log"))}) {
        SCOPED_TRACE(out.toStdString());
        StartRequest request = shell(QStringLiteral("sleep 30; true"), dir.path());
        request.outputPath = out;
        int error = -1;
        std::unique_ptr<ServerProcess> p = launcher.start(request, &error);
        ASSERT_TRUE(p) << std::strerror(error);
        cleanup.add(static_cast<pid_t>(p->pid()));
        EXPECT_EQ(link("/proc/" + std::to_string(p->pid()) + "/fd/1"), "/dev/null");
        p->killTree();
        EXPECT_TRUE(p->waitForExit(5000));
    }
}

TEST(PosixProcesses, StartFailuresGiveTheErrnoAndLeaveNoProcess)
{
    QTemporaryDir dir;
    const auto makeFile = [&](const char* name, const QByteArray& bytes, QFile::Permissions perms) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(perms);
        return f.fileName();
    };
    const QString script = makeFile("script", "#!/bin/sh\nexit 0\n", QFile::ReadOwner | QFile::WriteOwner);
    const QString garbage = makeFile("garbage", QByteArray("\x01\x7f\x13\x37 not a program\n\xff\xfe", 20),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const struct {
        const char* what;
        QString program;
        QString workingFolder;
        int want;
    } cases[] = {
        {"missing program", dir.filePath(QStringLiteral("nothing")), dir.path(), ENOENT},
        {"not on PATH", QStringLiteral("tallowick-no-such-program"), dir.path(), ENOENT},
        {"a folder", folder, dir.path(), EACCES},
        {"no execute bit", script, dir.path(), EACCES},
        {"not a program", garbage, dir.path(), ENOEXEC},
        {"missing working folder", QStringLiteral("/bin/true"), dir.filePath(QStringLiteral("gone")), ENOENT},
        {"working folder is a file", QStringLiteral("/bin/true"), script, ENOTDIR},
    };
    PosixProcessLauncher launcher;
    const std::set<pid_t> before = childrenOfUs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        EXPECT_EQ(launcher.start({{c.program, QStringLiteral("x")}, c.workingFolder, QString(), PriorityClass::Normal},
                                 &error),
                  nullptr);
        EXPECT_EQ(error, c.want) << std::strerror(error);
        EXPECT_EQ(childrenOfUs(), before);
    }
}

TEST(PosixProcesses, WaitsForTheExitAndReportsItsCode)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    const struct {
        const char* script;
        int want;
    } cases[] = {
        {"sleep 0.3; exit 3", 3},
        {"sleep 0.3; exit 0", 0},
        {"sleep 0.3; kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::unique_ptr<ServerProcess> p = launcher.start(shell(QString::fromLatin1(c.script), dir.path()), nullptr);
        ASSERT_TRUE(p);
        const pid_t pid = static_cast<pid_t>(p->pid());
        cleanup.add(pid);
        EXPECT_EQ(p->exitCode(), kExitCodeRunning);
        EXPECT_FALSE(p->waitForExit(0));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(p->waitForExit(50));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
        pollfd notifier{p->exitNotifierFd(), POLLIN, 0};
        EXPECT_EQ(poll(&notifier, 1, 0), 0);

        EXPECT_EQ(poll(&notifier, 1, 5000), 1);
        EXPECT_TRUE(p->waitForExit(5000));
        EXPECT_EQ(p->exitCode(), c.want);
        EXPECT_FALSE(exists(pid)) << "left as a zombie";
        // Ended and reaped: the pid is not ours any more, so nothing may be sent to it.
        EXPECT_FALSE(p->killTree());
        EXPECT_EQ(p->setPriority(PriorityClass::Normal), ESRCH);
    }
}

TEST(PosixProcesses, KillTreeTakesChildrenAndASetsidGrandchildButNoStranger)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    std::unique_ptr<ServerProcess> stranger = launcher.start(shell(QStringLiteral("sleep 300; true"), dir.path()), nullptr);
    ASSERT_TRUE(stranger);
    cleanup.add(static_cast<pid_t>(stranger->pid()));

    // Server -> middle sh -> a sleep in a session of its own; server -> a sleep in its group.
    std::unique_ptr<ServerProcess> server = launcher.start(
        shell(QStringLiteral("sh -c 'echo $$ > middle; setsid sleep 300 & echo $! > grandchild; wait' & "
                             "sleep 300 & echo $! > child; wait"),
              dir.path()),
        nullptr);
    ASSERT_TRUE(server);
    cleanup.add(static_cast<pid_t>(server->pid()));
    const pid_t middle = pidFromFile(dir.filePath(QStringLiteral("middle")));
    const pid_t grandchild = pidFromFile(dir.filePath(QStringLiteral("grandchild")));
    const pid_t child = pidFromFile(dir.filePath(QStringLiteral("child")));
    ASSERT_TRUE(middle > 0 && grandchild > 0 && child > 0);
    for (const pid_t pid : {middle, grandchild, child})
        cleanup.add(pid);
    ASSERT_TRUE(waitUntil([&] { return getsid(grandchild) == grandchild; })) << "fixture: setsid did not happen";

    EXPECT_TRUE(server->killTree());
    EXPECT_TRUE(server->waitForExit(5000));
    EXPECT_EQ(server->exitCode(), 128 + SIGKILL);
    for (const pid_t pid : {middle, grandchild, child}) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(waitUntil([pid] { return dead(pid); }));
    }
    EXPECT_FALSE(stranger->waitForExit(100));

    // They came back to us as subreaper; ending them left zombies that are ours to collect.
    launcher.reapOrphans();
    for (const pid_t pid : {middle, grandchild, child})
        EXPECT_FALSE(exists(pid)) << pid;

    stranger->killTree();
    EXPECT_TRUE(stranger->waitForExit(5000));
}

TEST(PosixProcesses, KillTreeAfterTheServerEndedTakesWhatItLeftBehind)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    std::unique_ptr<ServerProcess> server =
        launcher.start(shell(QStringLiteral("sleep 300 & echo $! > child; exit 5"), dir.path()), nullptr);
    ASSERT_TRUE(server);
    const pid_t child = pidFromFile(dir.filePath(QStringLiteral("child")));
    ASSERT_GT(child, 0);
    cleanup.add(child);
    ASSERT_TRUE(server->waitForExit(5000));
    EXPECT_EQ(server->exitCode(), 5);
    ASSERT_FALSE(dead(child));

    EXPECT_TRUE(server->killTree());
    EXPECT_TRUE(waitUntil([child] { return dead(child); }));
    launcher.reapOrphans();
    EXPECT_FALSE(exists(child));
    EXPECT_FALSE(server->killTree()) << "nothing was left to signal";
}

TEST(PosixProcesses, PriorityClassesReachEveryThread)
{
    if (!hasCapability(23))
        GTEST_SKIP() << "raising priorities and the real-time class need CAP_SYS_NICE";
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    const QString program = binDir() + QStringLiteral("/thread_sleeper");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    int error = 0;
    std::unique_ptr<ServerProcess> p =
        launcher.start({{program, QStringLiteral("3")}, dir.path(), QString(), PriorityClass::Idle}, &error);
    ASSERT_TRUE(p) << std::strerror(error);
    const pid_t pid = static_cast<pid_t>(p->pid());
    cleanup.add(pid);
    ASSERT_TRUE(waitUntil([pid] { return threadsOf(pid).size() == 4; }));
    // Applied at the start, so threads made afterwards inherit it.
    for (const pid_t tid : threadsOf(pid))
        EXPECT_EQ(sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, SCHED_IDLE) << tid;

    const struct {
        PriorityClass priority;
        int policy;
        int nice;  // under SCHED_RR: the real-time priority instead
    } steps[] = {
        {PriorityClass::High, SCHED_OTHER, -10},
        {PriorityClass::Idle, SCHED_IDLE, -10},  // the nice value stays as it was
        {PriorityClass::Normal, SCHED_OTHER, 0},
        {PriorityClass::Realtime, SCHED_RR, 1},
        {PriorityClass::BelowNormal, SCHED_OTHER, 10},
        {PriorityClass::Idle, SCHED_IDLE, 10},
        {PriorityClass::AboveNormal, SCHED_OTHER, -5},
        {PriorityClass::Realtime, SCHED_RR, 1},
        {PriorityClass::Normal, SCHED_OTHER, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.priority));
        ASSERT_EQ(p->setPriority(s.priority), 0);
        for (const pid_t tid : threadsOf(pid)) {
            SCOPED_TRACE(tid);
            EXPECT_EQ(sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, s.policy);
            if (s.policy == SCHED_RR) {
                sched_param param{};
                sched_getparam(tid, &param);
                EXPECT_EQ(param.sched_priority, s.nice);
            } else {
                errno = 0;
                EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), s.nice);
            }
        }
    }
    p->killTree();
    EXPECT_TRUE(p->waitForExit(5000));
}

TEST(PosixProcesses, AffinityReachesEveryThread)
{
    PosixProcessLauncher launcher;
    const quint32 system = launcher.systemAffinity();
    if (std::popcount(system) < 2 || !(system & 1))
        GTEST_SKIP() << "needs processor 1 and another one";
    QTemporaryDir dir;
    Cleanup cleanup;
    std::unique_ptr<ServerProcess> p = launcher.start(
        {{binDir() + QStringLiteral("/thread_sleeper"), QStringLiteral("3")}, dir.path(), QString(), PriorityClass::Normal},
        nullptr);
    ASSERT_TRUE(p);
    const pid_t pid = static_cast<pid_t>(p->pid());
    cleanup.add(pid);
    ASSERT_TRUE(waitUntil([pid] { return threadsOf(pid).size() == 4; }));

    const auto expectEveryThread = [pid](quint32 mask) {
        for (const pid_t tid : threadsOf(pid)) {
            cpu_set_t set;
            ASSERT_EQ(sched_getaffinity(tid, sizeof set, &set), 0);
            quint32 got = 0;
            for (int cpu = 0; cpu < 32; ++cpu)
                got |= CPU_ISSET(cpu, &set) ? 1u << cpu : 0u;
            EXPECT_EQ(got, mask) << "thread " << tid;
        }
    };
    ASSERT_EQ(p->setAffinity(1), 0);
    expectEveryThread(1);
    EXPECT_EQ(p->affinity(), 1u);

    EXPECT_EQ(p->setAffinity(0), EINVAL);
    // Processors the machine does not have (those merely outside our own mask may be granted).
    const long present = sysconf(_SC_NPROCESSORS_CONF);
    if (present > 0 && present < 32) {
        const quint32 absent = ~((1u << present) - 1);
        EXPECT_EQ(p->setAffinity(absent), EINVAL);
    }
    EXPECT_EQ(p->affinity(), 1u);

    ASSERT_EQ(p->setAffinity(system), 0);
    expectEveryThread(system);
    p->killTree();
    EXPECT_TRUE(p->waitForExit(5000));
}

TEST(PosixProcesses, StartTimeIsReadBehindACommandNameWithBlanksAndParentheses)
{
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("x) 1 2 (y"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), odd));
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    std::unique_ptr<ServerProcess> p =
        launcher.start({{odd, QStringLiteral("30")}, dir.path(), QString(), PriorityClass::Normal}, nullptr);
    ASSERT_TRUE(p);
    cleanup.add(static_cast<pid_t>(p->pid()));

    // Started just now: the start time is the uptime, in clock ticks.
    const double uptime = std::stod(readAll("/proc/uptime"));
    const double started = static_cast<double>(p->startTime()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    EXPECT_NEAR(started, uptime, 2.0);
    EXPECT_TRUE(launcher.adopt(p->pid(), p->startTime()));
    p->killTree();
    EXPECT_TRUE(p->waitForExit(5000));
}

TEST(PosixProcesses, AdoptsAProcessThatIsNotOurChild)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    // The sleep's parent is the sh, which outlives it: not our child, and reaped by the sh.
    std::unique_ptr<ServerProcess> parent =
        launcher.start(shell(QStringLiteral("sleep 1 & echo $! > pid; wait"), dir.path()), nullptr);
    ASSERT_TRUE(parent);
    cleanup.add(static_cast<pid_t>(parent->pid()));
    const pid_t pid = pidFromFile(dir.filePath(QStringLiteral("pid")));
    ASSERT_GT(pid, 0);
    cleanup.add(pid);
    const std::optional<Stat> st = procStat(pid);
    ASSERT_TRUE(st);
    ASSERT_NE(st->ppid, getpid());

    EXPECT_FALSE(launcher.adopt(pid, st->startTime + 1)) << "a reused pid";
    std::unique_ptr<ServerProcess> adopted = launcher.adopt(pid, st->startTime);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->pid(), pid);
    EXPECT_EQ(adopted->startTime(), st->startTime);
    EXPECT_GE(adopted->exitNotifierFd(), 0);
    EXPECT_EQ(adopted->exitCode(), kExitCodeRunning);
    EXPECT_TRUE(adopted->waitForExit(5000));
    EXPECT_EQ(adopted->exitCode(), 0);

    EXPECT_TRUE(parent->waitForExit(5000));
    EXPECT_FALSE(launcher.adopt(pid, st->startTime)) << "gone";
}

TEST(PosixProcesses, ReapOrphansTakesOrphansOnly)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    // The server dies first (a zombie we track and must not lose), then its child, orphaned.
    std::unique_ptr<ServerProcess> server =
        launcher.start(shell(QStringLiteral("sleep 0.3 & echo $! > orphan; exec sleep 300"), dir.path()), nullptr);
    ASSERT_TRUE(server);
    const pid_t serverPid = static_cast<pid_t>(server->pid());
    cleanup.add(serverPid);
    const pid_t orphan = pidFromFile(dir.filePath(QStringLiteral("orphan")));
    ASSERT_GT(orphan, 0);
    cleanup.add(orphan);
    ASSERT_EQ(kill(serverPid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Stat> st = procStat(orphan);
        return st && st->ppid == getpid() && st->state == 'Z';
    }));
    ASSERT_TRUE(dead(serverPid));

    // A child someone else in this process started (as QProcess does), in our own session.
    const pid_t other = fork();
    if (other == 0)
        _exit(7);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(waitUntil([other] { return dead(other); }));

    launcher.reapOrphans();
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(serverPid)) << "the server's own status was taken";
    EXPECT_TRUE(server->waitForExit(0));
    EXPECT_EQ(server->exitCode(), 128 + SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other) << "another owner's child was reaped";
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(PosixProcesses, DroppingAProcessNeitherKillsItNorLeavesAZombie)
{
    QTemporaryDir dir;
    PosixProcessLauncher launcher;
    Cleanup cleanup;
    std::unique_ptr<ServerProcess> p = launcher.start(
        {{QStringLiteral("/bin/sleep"), QStringLiteral("300")}, dir.path(), QString(), PriorityClass::Normal}, nullptr);
    ASSERT_TRUE(p);
    const pid_t pid = static_cast<pid_t>(p->pid());
    cleanup.add(pid);
    p.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(dead(pid)) << "dropping it killed it";

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([pid] { return dead(pid); }));
    launcher.reapOrphans();
    EXPECT_FALSE(exists(pid));
}

// The supervisor lowers itself to nice 19; its servers must not inherit that.
TEST(PosixProcesses, ServersKeepTheStartingPriorityAfterTheSupervisorLowersItself)
{
    PosixProcessLauncher launcher;
    const int before = getpriority(PRIO_PROCESS, 0);
    ASSERT_TRUE(LinuxOwnProcess().lowerOwnPriority());
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 19);
    int err = 0;
    std::unique_ptr<ServerProcess> p =
        launcher.start({{QStringLiteral("/bin/sleep"), QStringLiteral("30")}, QDir::tempPath(), QString(), PriorityClass::Idle}, &err);
    ASSERT_TRUE(p) << err;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(p->pid())), before);
    p->killTree();
    p->waitForExit(2000);
    // Root may raise the test's own threads back.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        setpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt()), before);
}
