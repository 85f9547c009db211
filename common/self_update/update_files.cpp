// The update hand-over files.
#include "common/self_update/update_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/text/name_index.h"
#include "common/text/text_files.h"

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

int lockFd(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// True while `path` still names the file open on `fd`.
bool stillNamed(int fd, const QString& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(native(path).constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The panel's lock on the signal: held for as long as the panel that raised it lives.
bool heldByPanel(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock probe = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

QString updateCommandLineFile(int slot)
{
    return QStringLiteral("tkcmdline%1.dat").arg(slot);
}

QString updateLaunchRecordFile(int slot)
{
    return QStringLiteral("prog%1.dat").arg(slot);
}

std::optional<UpdateFileLock> UpdateFileLock::acquire(const QString& path, int* err)
{
    const int fd = ::open(native(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (err)
            *err = errno;
        return std::nullopt;
    }
    const int lockErr = lockFd(fd);
    if (lockErr != 0 || !stillNamed(fd, path)) {
        if (err)
            *err = lockErr != 0 ? lockErr : ENOENT;
        ::close(fd);
        return std::nullopt;
    }
    return UpdateFileLock(fd);
}

UpdateFileLock::UpdateFileLock(UpdateFileLock&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

UpdateFileLock::~UpdateFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UpdateSignal::~UpdateSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int UpdateSignal::raise(const QString& folder)
{
    m_path = findFile(folder, kUpdateSignalFile);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(native(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return errno;
    // Locked before it says anything, so no starting supervisor sees an unheld signal.
    struct flock lock = wholeFile(F_RDLCK);
    const QByteArray text = "Update Now\r\n";
    if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0 || ::ftruncate(m_fd, 0) != 0
        || ::write(m_fd, text.constData(), static_cast<size_t>(text.size())) != text.size()) {
        const int err = errno ? errno : EIO;
        ::close(m_fd);
        m_fd = -1;
        return err;
    }
    return 0;
}

int UpdateSignal::withdraw()
{
    if (m_fd < 0)
        return 0;
    // The supervisors' exclusive lock: one that is writing its files finishes first, and one that
    // opened the file but waits for the lock finds the name gone and stays.
    std::optional<UpdateFileLock> handOver = UpdateFileLock::acquire(m_path);
    const int err = ::unlink(native(m_path).constData()) == 0 || errno == ENOENT ? 0 : errno;
    handOver.reset();
    ::close(m_fd);
    m_fd = -1;
    return err;
}

int removeStaleUpdateSignal(const QString& folder)
{
    if (!fileExistsNoCase(folder, kUpdateSignalFile) || updateSignalHeld(folder))
        return 0;
    return removeAllSpellings(folder, kUpdateSignalFile).err;
}

bool updateSignalHeld(const QString& folder)
{
    if (!fileExistsNoCase(folder, kUpdateSignalFile))
        return false;
    for (const QString& name : entriesNamedNoCase(folder, kUpdateSignalFile)) {
        if (heldByPanel(folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

std::optional<int> readUpdateCounter(const QString& folder)
{
    const std::optional<QStringList> lines = readLines(findFile(folder, kUpdateCounterFile));
    if (!lines || lines->isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = lines->first().trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

int writeUpdateCounter(const QString& folder, int value)
{
    return writeFileAtomically(findFile(folder, kUpdateCounterFile), crlfLines({QString::number(value)}), FileMode::Shared).err;
}

int appendUpdateEntry(const QString& folder, const UpdateEntry& entry)
{
    const QString path = findFile(folder, kUpdateListFile);
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    int err = lockFd(fd);
    if (err == 0) {
        // One write: a reader never sees the folder line without its command.
        const QByteArray data = crlfLines({entry.instanceFolder, entry.command});
        if (::write(fd, data.constData(), static_cast<size_t>(data.size())) != data.size())
            err = errno ? errno : EIO;
    }
    ::close(fd);
    return err;
}

std::optional<std::vector<UpdateEntry>> readUpdateEntries(const QString& folder)
{
    const QString path = findFile(folder, kUpdateListFile);
    std::optional<UpdateFileLock> lock = UpdateFileLock::acquire(path);
    if (!lock)
        return std::nullopt;
    const std::optional<QStringList> lines = readLines(path);
    if (!lines)
        return std::nullopt;
    std::vector<UpdateEntry> entries;
    for (qsizetype i = 0; i + 1 < lines->size(); i += 2)
        entries.push_back({lines->at(i), lines->at(i + 1)});
    return entries;
}
