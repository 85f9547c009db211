// Supervisor processes on Linux.
#include "controlpanel/core/linux_supervisors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "common/text/byte_text.h"

namespace {

const QByteArray kSupervisorName = "tallowick";

bool readSmallFile(const std::string& path, std::string* out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return false;
    out->assign(buf, static_cast<size_t>(n));
    return true;
}

QByteArray baseName(QByteArray path)
{
    // A program replaced while it runs (an update) reads "<path> (deleted)".
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    const qsizetype slash = path.lastIndexOf('/');
    return slash >= 0 ? path.mid(slash + 1) : path;
}

bool runsSupervisorProgram(qint64 pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    char target[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0)
        return baseName(QByteArray(target, n)) == kSupervisorName;
    // Another user's process: its command line is readable where its program is not.
    std::string argv;
    if (!readSmallFile(proc + "/cmdline", &argv))
        return false;
    return baseName(QByteArray(argv.c_str())) == kSupervisorName;
}

qint64 bootTimeMs()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : stat.readAll().split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong() * 1000;
    return 0;
}

// Grandchild of a double fork: not our child, so nothing is left for us to reap.
// Only async-signal-safe calls after the fork: the panel has threads.
[[noreturn]] void execDetached(char* const* argv, const char* folder, int report)
{
    ::setsid();
    if (::fork() != 0)
        ::_exit(0);
    const pid_t self = ::getpid();
    int err = 0;
    if (::chdir(folder) != 0)
        err = errno;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    if (err == 0) {
        // The pid goes first; an error code follows only when exec fails (the pipe closes on exec).
        (void)!::write(report, &self, sizeof self);
        ::execv(argv[0], argv);
        err = errno;
    } else {
        (void)!::write(report, &self, sizeof self);
    }
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

bool readProcessStat(qint64 pid, char* state, quint64* startTime)
{
    std::string text;
    if (pid <= 0 || !readSmallFile("/proc/" + std::to_string(pid) + "/stat", &text))
        return false;
    // The name in parentheses may hold anything; the fields follow its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char* p = text.c_str() + close + 2;
    *state = *p;
    for (int field = 3; field < 22 && *p; ++p)
        if (*p == ' ')
            ++field;
    *startTime = std::strtoull(p, nullptr, 10);
    return true;
}

qint64 LinuxSupervisors::folderHolder(const QString& folder)
{
    const QByteArray path = bytesFromText(folder) + "/Tallowick.lock";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held ? probe.l_pid : 0;
}

bool LinuxSupervisors::alive(qint64 pid)
{
    char state = 0;
    quint64 start = 0;
    return readProcessStat(pid, &state, &start) && state != 'Z' && state != 'X';
}

bool LinuxSupervisors::isSupervisor(qint64 pid, qint64 notStartedAfterMs)
{
    char state = 0;
    quint64 start = 0;
    if (!readProcessStat(pid, &state, &start) || state == 'Z' || state == 'X') {
        m_known.erase(pid);
        return false;
    }
    Known& known = m_known[pid];
    if (known.startTime != start) {
        known.startTime = start;
        known.supervisor = runsSupervisorProgram(pid);
    }
    if (!known.supervisor)
        return false;
    if (notStartedAfterMs > 0) {
        if (m_bootMs < 0)
            m_bootMs = bootTimeMs();
        static const long ticks = ::sysconf(_SC_CLK_TCK);
        const qint64 startedMs = m_bootMs + static_cast<qint64>(start) * 1000 / (ticks > 0 ? ticks : 100);
        // The boot time is whole seconds: two seconds of slack.
        if (m_bootMs > 0 && startedMs > notStartedAfterMs + 2000)
            return false;
    }
    return true;
}

qint64 LinuxSupervisors::start(const QString& program, const QStringList& args, const QString& folder, int* err)
{
    std::vector<std::string> argv{bytesFromText(program).toStdString()};
    for (const QString& a : args)
        argv.push_back(bytesFromText(a).toStdString());
    const std::string dir = bytesFromText(folder).toStdString();
    std::vector<char*> argp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *err = errno;
        return 0;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return 0;
    }
    if (child == 0) {
        ::close(report[0]);
        execDetached(argp.data(), dir.c_str(), report[1]);
    }
    ::close(report[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_t started = 0;
    int failure = 0;
    const ssize_t gotPid = ::read(report[0], &started, sizeof started);
    const ssize_t gotErr = ::read(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (gotPid != sizeof started) {
        *err = EAGAIN;
        return 0;
    }
    if (gotErr == sizeof failure && failure != 0) {
        *err = failure;
        return 0;
    }
    *err = 0;
    return started;
}
