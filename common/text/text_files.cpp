// File helpers.
#include "common/text/text_files.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QSet>

#include "common/text/byte_text.h"
#include "common/text/folder_names.h"
#include "common/text/name_index.h"

namespace {

constexpr int kMaxLinkHops = 8;

QByteArray native(const QString& path)
{
    return bytesFromText(path);
}

// Paths whose last operation failed, so each failure is reported once until the file works again.
struct FailingPaths {
    std::mutex lock;
    QSet<QString> paths;
};

FailingPaths& failingPaths()
{
    static FailingPaths failing;
    return failing;
}

FileStatus finish(const QString& path, FileStatus status)
{
    FailingPaths& failing = failingPaths();
    const std::lock_guard<std::mutex> guard(failing.lock);
    if (status.ok()) {
        failing.paths.remove(path);
    } else {
        status.announce = !failing.paths.contains(path);
        failing.paths.insert(path);
    }
    return status;
}

FileStatus failure(int err)
{
    FileStatus s;
    s.err = err;
    return s;
}

FileStatus refusal(int err, const QString& why)
{
    FileStatus s;
    s.err = err;
    s.refused = why;
    return s;
}

QString notRegular(mode_t mode)
{
    const char* kind = S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
    return QString::fromLatin1(kind);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// Where `path` leads: links of our own user or of root are followed, others refuse the file.
// `target` is the end of the chain (it may not exist yet); `st` its lstat when it exists.
struct Resolved {
    QByteArray target;
    bool exists = false;
    struct stat st {};
    FileStatus status;
};

Resolved resolve(const QString& path)
{
    Resolved r;
    r.target = native(path);
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (::lstat(r.target.constData(), &r.st) != 0) {
            if (errno != ENOENT)
                r.status = failure(errno);
            return r;
        }
        if (!S_ISLNK(r.st.st_mode)) {
            r.exists = true;
            if (!S_ISREG(r.st.st_mode))
                r.status = refusal(EINVAL, notRegular(r.st.st_mode));
            return r;
        }
        if (r.st.st_uid != ::geteuid() && r.st.st_uid != 0) {
            r.status = refusal(EPERM, QStringLiteral("a link owned by another user (uid %1)").arg(r.st.st_uid));
            return r;
        }
        QByteArray link(static_cast<qsizetype>(r.st.st_size > 0 ? r.st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(r.target.constData(), link.data(), static_cast<size_t>(link.size()));
        if (n < 0 || n >= link.size()) {
            r.status = failure(n < 0 ? errno : ENAMETOOLONG);
            return r;
        }
        link.truncate(n);
        r.target = link.startsWith('/') ? link : folderOf(r.target) + '/' + link;
    }
    r.status = refusal(ELOOP, QStringLiteral("too many links"));
    return r;
}

// Opens the end of the chain: never a FIFO or device (non-blocking, then checked), never a link
// that appeared after the check.
int openResolved(const Resolved& r, int flags, mode_t mode, FileStatus* status)
{
    const int fd = ::open(r.target.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        *status = errno == ELOOP ? refusal(ELOOP, QStringLiteral("a link that appeared while it was opened"))
                                 : failure(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *status = refusal(EINVAL, notRegular(st.st_mode));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openSafely(const QString& path, int flags, mode_t mode, FileStatus* status)
{
    const Resolved r = resolve(path);
    if (!r.status.ok()) {
        *status = r.status;
        return -1;
    }
    if (!r.exists && !(flags & O_CREAT)) {
        *status = failure(ENOENT);
        return -1;
    }
    return openResolved(r, flags, mode, status);
}

int writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

FileStatus writeThrough(const QString& path, const QByteArray& data, int flags)
{
    FileStatus status;
    const int fd = openSafely(path, O_WRONLY | O_CREAT | flags, 0666, &status);
    if (fd < 0)
        return finish(path, status);
    status.err = writeAll(fd, data);
    if (::close(fd) != 0 && status.err == 0)
        status.err = errno;
    return finish(path, status);
}

const QRegularExpression& temporaryName()
{
    static const QRegularExpression re(QStringLiteral("^\\..+\\.tmp-([0-9]+)$"));
    return re;
}

QStringList sameNameEntries(const QString& folder, const QString& name)
{
    return entriesNamedNoCase(folder, name);
}

}  // namespace

QString FileStatus::entry(const QString& path) const
{
    return path + QStringLiteral(" left alone: ") + reason();
}

QString FileStatus::failure(const QString& action, const QString& path) const
{
    return QStringLiteral("Cannot ") + action + QLatin1Char(' ') + path + QStringLiteral(": ") + reason();
}

QString FileStatus::reason() const
{
    return !refused.isEmpty() ? refused : QString::fromLocal8Bit(std::strerror(err));
}

std::optional<QString> findExistingFile(const QString& folder, const QString& name)
{
    QString exact = folder + QLatin1Char('/') + name;
    struct stat st {};
    if (::lstat(native(exact).constData(), &st) == 0)
        return exact;
    const QStringList found = sameNameEntries(folder, name);
    if (found.isEmpty())
        return std::nullopt;
    return folder + QLatin1Char('/') + found.first();
}

QString findFile(const QString& folder, const QString& name)
{
    if (std::optional<QString> found = findExistingFile(folder, name))
        return *std::move(found);
    return folder + QLatin1Char('/') + name;
}

bool fileExistsNoCase(const QString& folder, const QString& name)
{
    struct stat st {};
    return ::stat(native(findFile(folder, name)).constData(), &st) == 0;
}

std::optional<QByteArray> readFileBytes(const QString& path, FileStatus* status)
{
    FileStatus local;
    const int fd = openSafely(path, O_RDONLY, 0, &local);
    QByteArray data;
    if (fd >= 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                local = failure(errno);
            if (n <= 0)
                break;
            data.append(buf, n);
        }
        ::close(fd);
    }
    local = finish(path, local);
    if (status)
        *status = local;
    if (!local.ok())
        return std::nullopt;
    return data;
}

QStringList splitLines(const QByteArray& data)
{
    QStringList lines;
    const char* p = data.constData();
    const qsizetype n = data.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        lines << textFromBytes(QByteArrayView(p + start, i - start));
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << textFromBytes(QByteArrayView(p + start, n - start));
    return lines;
}

std::optional<QStringList> readLines(const QString& path, FileStatus* status)
{
    const std::optional<QByteArray> data = readFileBytes(path, status);
    if (!data)
        return std::nullopt;
    return splitLines(*data);
}

FileStatus writeFileAtomically(const QString& path, const QByteArray& data, FileMode mode)
{
    const Resolved r = resolve(path);
    if (!r.status.ok())
        return finish(path, r.status);
    // Replace only what could have been rewritten in place: a file we may not write stays.
    if (r.exists && ::access(r.target.constData(), W_OK) != 0)
        return finish(path, failure(errno));

    const QByteArray folder = folderOf(r.target);
    const QByteArray name = r.target.mid(r.target.lastIndexOf('/') + 1);
    const QByteArray temp = folder + "/." + name + ".tmp-" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    const mode_t createMode = mode == FileMode::Shared ? 0666 : 0600;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd < 0)
        return finish(path, failure(errno));
    int err = writeAll(fd, data);
    // A replaced file keeps what an in-place rewrite would have kept: its mode and its owner.
    if (err == 0 && mode == FileMode::Private && ::fchmod(fd, 0600) != 0)
        err = errno;
    if (err == 0 && mode != FileMode::Private && r.exists && ::fchmod(fd, r.st.st_mode & 07777) != 0)
        err = errno;
    if (err == 0 && r.exists && ::geteuid() == 0 && (r.st.st_uid != 0 || r.st.st_gid != 0))
        (void)::fchown(fd, r.st.st_uid, r.st.st_gid);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.constData(), r.target.constData()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(temp.constData());
    return finish(path, failure(err));
}

FileStatus appendToFile(const QString& path, const QByteArray& data)
{
    return writeThrough(path, data, O_APPEND);
}

FileStatus writeFile(const QString& path, const QByteArray& data)
{
    return writeThrough(path, data, O_TRUNC);
}

int openForAppend(const QString& path, FileStatus* status)
{
    FileStatus local;
    const int fd = openSafely(path, O_WRONLY | O_APPEND | O_CREAT, 0666, &local);
    local = finish(path, local);
    if (status)
        *status = local;
    return fd;
}

QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += bytesFromText(line);
        out += "\r\n";
    }
    return out;
}

Removal removeAllSpellings(const QString& folder, const QString& name)
{
    QStringList found = sameNameEntries(folder, name);
    if (found.isEmpty())
        found << name;  // an unlistable folder: try the plain spelling
    Removal result;
    for (const QString& entry : found) {
        const QByteArray path = native(folder + QLatin1Char('/') + entry);
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            result.folderInTheWay = entry;
            continue;
        }
        if (::unlink(path.constData()) == 0)
            continue;
        const int err = errno;
        // Gone already: another program took it away first.
        if (err != ENOENT && result.err == 0) {
            result.err = err;
            result.stayed = entry;
        }
    }
    return result;
}

QStringList removeStaleTemporaries(const QString& folder)
{
    QStringList removed;
    // Only hidden names can be temporaries: the index has them from its one listing.
    for (const QString& entry : hiddenEntries(folder)) {
        const QRegularExpressionMatch m = temporaryName().match(entry);
        struct stat st {};
        if (!m.hasMatch() || ::stat(native(folder + QLatin1Char('/') + entry).constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        const pid_t pid = static_cast<pid_t>(m.captured(1).toLongLong());
        // A rewrite still under way in a live process is left to finish.
        if (pid == ::getpid() || (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)))
            continue;
        if (::unlink(native(folder + QLatin1Char('/') + entry).constData()) == 0)
            removed << entry;
    }
    return removed;
}
