// Server processes on Linux: spawned without a shell in a session of their own, watched through a
// pidfd, their trees found through /proc.
#include "platform/linux/posix_processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include "common/text/text_files.h"
#include "platform/linux/output_bound.h"

namespace {

struct ProcStat {
    pid_t pid = 0;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
    quint64 startTime = 0;
};

std::optional<ProcStat> readProcStat(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return std::nullopt;
    buf[n] = '\0';
    // The command name may hold blanks and parentheses; the fields start after the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return std::nullopt;
    std::vector<std::string> fields;  // fields[0] is field 3 (state)
    for (++p; *p && fields.size() < 20; ) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\n')
            ++end;
        if (end == p)
            break;
        fields.emplace_back(p, end);
        p = end;
    }
    if (fields.size() < 20)
        return std::nullopt;
    ProcStat st;
    st.pid = pid;
    st.state = fields[0][0];
    st.ppid = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    st.pgrp = static_cast<pid_t>(std::strtol(fields[2].c_str(), nullptr, 10));
    st.session = static_cast<pid_t>(std::strtol(fields[3].c_str(), nullptr, 10));
    st.startTime = std::strtoull(fields[19].c_str(), nullptr, 10);
    return st;
}

// Numeric entries of a /proc folder: processes of /proc, threads of /proc/<pid>/task.
std::vector<pid_t> numericEntries(const std::string& folder, int* error = nullptr)
{
    std::vector<pid_t> ids;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (error)
            *error = errno;
        return ids;
    }
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && id > 0)
            ids.push_back(static_cast<pid_t>(id));
    }
    closedir(dir);
    return ids;
}

std::vector<ProcStat> readProcTable()
{
    std::vector<ProcStat> table;
    for (const pid_t pid : numericEntries("/proc")) {
        if (const std::optional<ProcStat> st = readProcStat(pid))
            table.push_back(*st);
    }
    return table;
}

// Raw system calls: glibc 2.36's <sys/pidfd.h> wrappers do not link from C++.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int pidfd, int sig)
{
    return syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

// Waits for the fd to become readable; ms < 0 waits without limit.
bool pollReadable(int fd, int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        int left = -1;
        if (ms >= 0)
            left = static_cast<int>(std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, left);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Exit status, or 128 + signal for a process a signal ended, as a shell reports it.
int exitCodeOf(const siginfo_t& info)
{
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

cpu_set_t cpuSetOf(quint32 mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (1u << cpu))
            CPU_SET(cpu, &set);
    }
    return set;
}

quint32 maskOf(const cpu_set_t& set)
{
    quint32 mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    }
    return mask;
}

int niceOf(PriorityClass priority)
{
    switch (priority) {
    case PriorityClass::BelowNormal: return 10;
    case PriorityClass::AboveNormal: return -5;
    case PriorityClass::High: return -10;
    default: return 0;
    }
}

int applyPriority(pid_t tid, PriorityClass priority)
{
    const int current = sched_getscheduler(tid);
    if (current < 0)
        return errno;
    const int policy = current & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if (priority == PriorityClass::Idle) {
        if (policy == SCHED_IDLE)
            return 0;
        return sched_setscheduler(tid, SCHED_IDLE, &param) == 0 ? 0 : errno;
    }
    if (priority == PriorityClass::Realtime) {
        param.sched_priority = 1;
        return sched_setscheduler(tid, SCHED_RR, &param) == 0 ? 0 : errno;
    }
    // A nice value means nothing under SCHED_IDLE or SCHED_RR: leave those first.
    if (policy != SCHED_OTHER && sched_setscheduler(tid, SCHED_OTHER, &param) != 0)
        return errno;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceOf(priority)) == 0 ? 0 : errno;
}

// Runs `apply` on every thread; 0, or the first errno other than a thread that just ended.
template <typename Apply>
int forEachThread(pid_t pid, Apply apply)
{
    // A thread made by one we had not reached yet missed the change and may not have been
    // listed either: pass again until a listing shows nothing new. Threads made by one we
    // already changed inherit the change themselves.
    std::vector<pid_t> done;
    int first = 0;
    bool anyApplied = false;
    for (int pass = 0; pass < 16; ++pass) {
        int error = 0;
        const std::vector<pid_t> tids = numericEntries("/proc/" + std::to_string(pid) + "/task", &error);
        if (tids.empty() && done.empty())
            return error ? (error == ENOENT ? ESRCH : error) : ESRCH;
        bool fresh = false;
        for (const pid_t tid : tids) {
            if (std::find(done.begin(), done.end(), tid) != done.end())
                continue;
            fresh = true;
            done.push_back(tid);
            const int r = apply(tid);
            if (r == 0)
                anyApplied = true;
            else if (r != ESRCH && first == 0)
                first = r;
        }
        if (!fresh)
            break;
    }
    if (first == 0 && !anyApplied)
        return ESRCH;
    return first;
}

// Output file opened in the parent, so a path that cannot be opened (or is refused: a FIFO, a
// link of another user) falls back to /dev/null instead of failing or blocking the start. Kept
// above the standard descriptors so dup2 always copies.
int openOutput(const QString& path)
{
    int fd = -1;
    if (!path.isEmpty())
        fd = openForAppend(path);
    if (fd < 0)
        fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && fd < 3) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = high;
    }
    return fd;
}

// A value no other tree carries: fresh random bytes, or the clock when the kernel has none to give.
std::string newTreeMark()
{
    unsigned char bytes[16] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string seed = std::to_string(now) + ":" + std::to_string(getpid()) + ":" + std::to_string(++counter);
        const size_t hash = std::hash<std::string>{}(seed);
        std::memcpy(bytes, &hash, std::min(sizeof hash, sizeof bytes));
    }
    static const char hex[] = "0123456789abcdef";
    std::string mark;
    for (const unsigned char b : bytes) {
        mark += hex[b >> 4];
        mark += hex[b & 15];
    }
    return mark;
}

// Our environment with the tree mark in place of any inherited one.
std::vector<std::string> markedEnvironment(const std::string& mark)
{
    const std::string prefix = std::string(kTreeMarkVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            env.emplace_back(*e);
    }
    env.push_back(prefix + mark);
    return env;
}

// The process started with the mark in its environment (what it was given, not later changes).
bool carriesMark(pid_t pid, const std::string& entry)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One NUL before the first entry, so every entry is found the same way.
    std::string env(1, '\0');
    char buf[8192];
    constexpr size_t kMaxEnvironment = 1 << 20;
    for (ssize_t n; env.size() < kMaxEnvironment && (n = read(fd, buf, sizeof buf)) > 0;)
        env.append(buf, static_cast<size_t>(n));
    close(fd);
    return env.find(entry) != std::string::npos;
}

// The output file of a server we did not start, when it is the bounded one (or that file since
// removed): a taken-over server goes on writing where its first supervisor sent it.
int openServerOutput(pid_t pid, const QString& bounded)
{
    if (bounded.isEmpty())
        return -1;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/1";
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
        return -1;
    const QByteArray name(target, static_cast<qsizetype>(n));
    const QByteArray path = QFile::encodeName(bounded);
    struct stat held {};
    struct stat named {};
    const bool sameFile = stat(link.c_str(), &held) == 0 && stat(path.constData(), &named) == 0
                          && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (!sameFile && name != path && name != path + " (deleted)")
        return -1;
    // The magic link opens the very file the server holds, removed as it may be.
    return open(link.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Every live ServerProcess in this process, whichever launcher made it: reaping is process-wide.
std::shared_ptr<std::set<pid_t>> processWideTracked()
{
    static const std::shared_ptr<std::set<pid_t>> tracked = std::make_shared<std::set<pid_t>>();
    return tracked;
}

class PosixServerProcess final : public ServerProcess {
public:
    PosixServerProcess(pid_t pid, int pidfd, quint64 startTime, bool ownChild,
                       std::shared_ptr<std::set<pid_t>> tracked, QString treeMark)
        : m_pid(pid), m_pidfd(pidfd), m_startTime(startTime), m_ownChild(ownChild),
          m_exitCode(ownChild ? kExitCodeRunning : 0), m_tracked(std::move(tracked)), m_treeMark(std::move(treeMark))
    {
        m_tracked->insert(m_pid);
    }

    ~PosixServerProcess() override
    {
        // Never kills: a supervisor handing over leaves its server running.
        if (!m_ended && (m_pidfd < 0 || pollReadable(m_pidfd, 0)))
            m_ended = reap();
        m_tracked->erase(m_pid);
        if (m_pidfd >= 0)
            close(m_pidfd);
    }

    qint64 pid() const override { return m_pid; }
    int exitNotifierFd() const override { return m_pidfd; }
    quint64 startTime() const override { return m_startTime; }
    QString treeMark() const override { return m_treeMark; }
    /// The bound on the server's output file lasts as long as this object.
    void followOutput(std::unique_ptr<OutputBound::Follow> output) { m_output = std::move(output); }

    bool waitForExit(int ms) override
    {
        if (m_ended)
            return true;
        const bool gone = m_pidfd >= 0 ? pollReadable(m_pidfd, ms) : pollChild(ms);
        if (gone && reap()) {
            m_ended = true;
            m_tracked->erase(m_pid);
        }
        return m_ended;
    }

    int exitCode() override
    {
        waitForExit(0);
        return m_ended ? m_exitCode : kExitCodeRunning;
    }

    bool killTree() override;
    int terminateTree() override;
    bool treeAlive() override;
    std::vector<qint64> treePids() override;
    int exitSignal() override
    {
        waitForExit(0);
        return m_ended ? m_exitSignal : 0;
    }

    int setPriority(PriorityClass priority) override
    {
        if (waitForExit(0))
            return ESRCH;
        return forEachThread(m_pid, [priority](pid_t tid) { return applyPriority(tid, priority); });
    }

    int setAffinity(quint32 mask) override
    {
        if (mask == 0)
            return EINVAL;
        if (waitForExit(0))
            return ESRCH;
        const cpu_set_t set = cpuSetOf(mask);
        return forEachThread(m_pid, [&set](pid_t tid) {
            return sched_setaffinity(tid, sizeof set, &set) == 0 ? 0 : errno;
        });
    }

    quint32 affinity() override
    {
        cpu_set_t set;
        if (waitForExit(0) || sched_getaffinity(m_pid, sizeof set, &set) != 0)
            return 0;
        return maskOf(set);
    }

private:
    struct Member {
        pid_t pid;
        quint64 startTime;
        bool inGroup;
    };
    // Everything the server left, zombies excluded: see ServerProcess::killTree.
    std::vector<Member> collectTree() const;
    // Sends `sig` to each member still the process collected; how many it reached.
    int signalTree(int sig);
    // A live child of ours outside our session that is no server of ours: an orphan handed to us.
    bool hasForeignChildren() const;

    // Own children without a pidfd (descriptor shortage): peek at the exit without reaping.
    bool pollChild(int ms)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
                return errno == ECHILD;
            if (info.si_pid == m_pid)
                return true;
            if (ms >= 0 && Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Collects the exit status of an ended process. True once nothing is left to collect.
    bool reap()
    {
        siginfo_t info{};
        if (m_ownChild) {
            // An own child keeps its pid until reaped here, so the pid cannot name another process.
            if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) != 0) {
                m_exitCode = 0;  // reaped elsewhere (SIGCHLD ignored): no status to report
                return errno == ECHILD;
            }
            if (info.si_pid != m_pid)
                return false;
            m_exitCode = exitCodeOf(info);
            m_exitSignal = info.si_code == CLD_EXITED ? 0 : info.si_status;
            return true;
        }
        // An adopted process re-parented to us is ours to reap; its pid may already be reused.
        const std::optional<ProcStat> st = readProcStat(m_pid);
        if (st && st->ppid == getpid() && st->startTime == m_startTime)
            waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG);
        return true;
    }

    pid_t m_pid;
    int m_pidfd;
    quint64 m_startTime;
    bool m_ownChild;
    bool m_ended = false;  // ended and reaped: the pid may since name another process
    int m_exitCode;
    int m_exitSignal = 0;
    std::shared_ptr<std::set<pid_t>> m_tracked;
    QString m_treeMark;
    std::unique_ptr<OutputBound::Follow> m_output;
};

std::vector<PosixServerProcess::Member> PosixServerProcess::collectTree() const
{
    const std::vector<ProcStat> table = readProcTable();
    const pid_t self = getpid();
    const pid_t ownSession = getsid(0);
    // The pid names another process now: nothing left in its group or session is ours, since a
    // group or session number is not handed out again while a member lives.
    bool reused = false;
    for (const ProcStat& e : table)
        reused = reused || (e.pid == m_pid && m_startTime != 0 && e.startTime != m_startTime);

    // The orphans of a server we took over went to another reaper; the mark they carry from
    // the server's start finds them (in their own sessions) all the same.
    const std::string markEntry = m_treeMark.isEmpty()
        ? std::string()
        : std::string(1, '\0') + kTreeMarkVariable + "=" + m_treeMark.toStdString() + '\0';

    std::multimap<pid_t, const ProcStat*> children;
    std::map<pid_t, const ProcStat*> found;
    std::vector<pid_t> walk;
    for (const ProcStat& e : table) {
        children.emplace(e.ppid, &e);
        const bool ownTree = !reused && (e.pid == m_pid || e.pgrp == m_pid || e.session == m_pid);
        // Handed to us as subreaper (a double fork, setsid -f): everything a server starts lives
        // outside our session, while what other code of ours starts (QProcess) stays in it.
        const bool orphan = e.ppid == self && e.session != ownSession && m_tracked->count(e.pid) == 0;
        // Only what started after the server can descend from it: the rest is never read.
        const bool marked = !ownTree && !orphan && !markEntry.empty() && e.pid != self && e.state != 'Z'
                            && e.startTime >= m_startTime && carriesMark(e.pid, markEntry);
        if ((ownTree || orphan || marked) && found.emplace(e.pid, &e).second)
            walk.push_back(e.pid);
    }
    while (!walk.empty()) {
        const pid_t parent = walk.back();
        walk.pop_back();
        const auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            if (found.emplace(it->second->pid, it->second).second)
                walk.push_back(it->second->pid);
        }
    }
    std::vector<Member> members;
    for (const auto& [pid, e] : found) {
        if (e->state != 'Z')
            members.push_back({pid, e->startTime, e->pgrp == m_pid && !reused});
    }
    return members;
}

int PosixServerProcess::signalTree(int sig)
{
    const std::vector<Member> members = collectTree();
    int reached = 0;
    bool groupAlive = false;
    for (const Member& m : members) {
        groupAlive = groupAlive || m.inGroup;
        int fd = -1;
        bool own = false;
        if (m.pid == m_pid && m_pidfd >= 0 && !m_ended) {
            fd = m_pidfd;
            own = true;
        } else {
            fd = pidfdOpen(m.pid);
        }
        if (fd < 0)
            continue;
        // Held through the pidfd: a matching start time proves it is the process collected.
        const std::optional<ProcStat> now = readProcStat(m.pid);
        if (now && now->startTime == m.startTime && pidfdSignal(fd, sig))
            ++reached;
        if (!own)
            close(fd);
    }
    // Catches a member born between the listing and the signals; the group number stays
    // reserved while a member lives, so it cannot name a stranger's group.
    if (groupAlive)
        killpg(m_pid, sig);
    return reached;
}

bool PosixServerProcess::killTree()
{
    return signalTree(SIGKILL) > 0;
}

int PosixServerProcess::terminateTree()
{
    const int reached = signalTree(SIGTERM);
    // A stopped process only sees the request once it runs again.
    if (reached > 0)
        signalTree(SIGCONT);
    return reached;
}

bool PosixServerProcess::treeAlive()
{
    if (!waitForExit(0))
        return true;
    // Cheap first, since a crash is checked on the way to the relaunch: once the server has gone,
    // every root of what it left is in its group or was handed to us as an orphan. The orphans of
    // a server we took over went elsewhere: only the full walk finds them.
    if (m_ownChild && killpg(m_pid, 0) != 0 && !hasForeignChildren())
        return false;
    return !collectTree().empty();
}

std::vector<qint64> PosixServerProcess::treePids()
{
    std::vector<qint64> pids;
    for (const Member& m : collectTree())
        pids.push_back(m.pid);
    return pids;
}

bool PosixServerProcess::hasForeignChildren() const
{
    const pid_t ownSession = getsid(0);
    for (const pid_t tid : numericEntries("/proc/self/task")) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(tid));
        if (!list.open(QIODevice::ReadOnly))
            return true;  // cannot tell: let the full walk decide
        for (const QByteArray& word : list.readAll().split(' ')) {
            const pid_t child = static_cast<pid_t>(word.trimmed().toInt());
            if (child <= 0 || m_tracked->count(child))
                continue;
            const std::optional<ProcStat> st = readProcStat(child);
            if (st && st->state != 'Z' && st->session != ownSession)
                return true;
        }
    }
    return false;
}

// Servers are spawned from a thread of their own that keeps the priority the program started
// with: Linux gives a child its parent thread's nice value, the supervisor lowers its own
// threads to nice 19, and without the right to raise priorities a server could not come back.
class Spawner {
public:
    static Spawner& instance()
    {
        static Spawner spawner;
        return spawner;
    }

    void run(const std::function<void()>& job)
    {
        std::unique_lock lock(m_mutex);
        m_job = &job;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    Spawner()
    {
        m_thread = std::thread([this] { loop(); });
        pthread_setname_np(m_thread.native_handle(), kSpawnerThreadName);
    }
    ~Spawner()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_job != nullptr; });
            if (m_job) {
                (*m_job)();
                m_job = nullptr;
                m_done.notify_all();
            } else if (m_stop) {
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void()>* m_job = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

PosixProcessLauncher::PosixProcessLauncher() : m_tracked(processWideTracked())
{
    // Orphans of a server come back to us instead of init, so a kill can still find them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Spawner::instance();
    // Made here, before the program lowers its own priority.
    m_outputBound = std::make_shared<OutputBound>();
}

PosixProcessLauncher::~PosixProcessLauncher() = default;

void PosixProcessLauncher::boundOutput(const QString& path, qint64 maxBytes)
{
    m_outputBound->watch(path, maxBytes);
}

bool PosixProcessLauncher::canRaisePriority()
{
    // CAP_SYS_NICE, or a nice limit that reaches nice 0 again.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= 20)
        return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            const quint64 caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caps & (quint64{1} << 23)) != 0;
        }
    }
    return false;
}

std::unique_ptr<ServerProcess> PosixProcessLauncher::start(const StartRequest& request, int* error)
{
    const auto fail = [error](int e) -> std::unique_ptr<ServerProcess> {
        if (error)
            *error = e;
        return nullptr;
    };
    if (request.words.isEmpty())
        return fail(EINVAL);
    // Checked here: a failed chdir in the child would look like a missing program.
    const QByteArray folder = bytesFromText(request.workingFolder);
    if (!folder.isEmpty()) {
        struct stat st {};
        if (stat(folder.constData(), &st) != 0)
            return fail(errno);
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
    }

    std::vector<QByteArray> args;
    for (const QString& word : request.words)
        args.push_back(bytesFromText(word));  // the words keep the bytes they were read with
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int out = openOutput(request.outputPath);
    if (out < 0)
        return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Descriptors of ours that lack close-on-exec (Qt's, a library's) stay behind.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD,
                          SIGTSTP, SIGTTIN, SIGTTOU, SIGXCPU, SIGXFSZ})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own: pgid = pid, so the group kill takes the server's children along.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The mark every process of the new tree inherits, so a successor finds all of it.
    const std::string mark = newTreeMark();
    std::vector<std::string> envWords = markedEnvironment(mark);
    std::vector<char*> envp;
    for (std::string& word : envWords)
        envp.push_back(word.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = 0;
    Spawner::instance().run([&] { rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()); });
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        close(out);
        return fail(rc);
    }

    // Without a pidfd the process is still watched, by polling waitid.
    const int pidfd = pidfdOpen(pid);
    const std::optional<ProcStat> st = readProcStat(pid);
    auto process = std::make_unique<PosixServerProcess>(pid, pidfd, st ? st->startTime : 0, true, m_tracked,
                                                        QString::fromStdString(mark));
    // Our copy of the server's descriptor keeps the bound on the file it writes, whatever
    // becomes of the file's name; /dev/null is no file to follow.
    process->followOutput(m_outputBound->follow(out));
    // A refusal does not fail the start; setPriority reports it to a caller that asks.
    process->setPriority(request.priority);
    if (error)
        *error = 0;
    return process;
}

std::unique_ptr<ServerProcess> PosixProcessLauncher::adopt(qint64 pid, quint64 startTime, const QString& treeMark)
{
    if (pid <= 0)
        return nullptr;
    const pid_t id = static_cast<pid_t>(pid);
    const int pidfd = pidfdOpen(id);
    if (pidfd < 0)
        return nullptr;
    // Read after the pidfd is held: when the stat matches and the pidfd shows no end, the two
    // name the same process.
    const std::optional<ProcStat> st = readProcStat(id);
    if (!st || st->startTime != startTime || st->state == 'Z' || pollReadable(pidfd, 0)) {
        close(pidfd);
        return nullptr;
    }
    // Only a mark of our own making is looked for: anything else could match strangers.
    const bool wellFormed = treeMark.size() == 32
        && std::all_of(treeMark.begin(), treeMark.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
    auto process = std::make_unique<PosixServerProcess>(id, pidfd, startTime, false, m_tracked,
                                                wellFormed ? treeMark : QString());
    process->followOutput(m_outputBound->follow(openServerOutput(id, m_outputBound->path())));
    return process;
}

quint32 PosixProcessLauncher::systemAffinity()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return maskOf(set);
}

void PosixProcessLauncher::reapOrphans()
{
    // Cheap check first; the /proc walk only runs when some child has ended.
    siginfo_t peek{};
    if (waitid(P_ALL, 0, &peek, WEXITED | WNOHANG | WNOWAIT) != 0 || peek.si_pid == 0)
        return;
    // The peek names one child only and an ended server of ours may stand first: walk them all.
    const pid_t self = getpid();
    const pid_t ownSession = getsid(0);
    for (const ProcStat& e : readProcTable()) {
        if (e.ppid != self || e.state != 'Z' || e.session == ownSession || m_tracked->count(e.pid))
            continue;
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(e.pid), &info, WEXITED | WNOHANG);
    }
}
