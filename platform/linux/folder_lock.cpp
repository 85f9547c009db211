// Folder lock.
#include "platform/linux/folder_lock.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "common/text/byte_text.h"

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

FolderLock::Result FolderLock::acquire(const QString& path, qint64* holder, int* error)
{
    const int fd = open(bytesFromText(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return Result::Failed;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        const int err = errno;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool held = (err == EACCES || err == EAGAIN);
        *holder = held && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? probe.l_pid : 0;
        close(fd);
        if (held)
            return Result::HeldElsewhere;
        *error = err;
        return Result::Failed;
    }
    // For people reading the folder; the lock itself is what counts.
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0)
        [[maybe_unused]] ssize_t n = pwrite(fd, text.data(), text.size(), 0);
    m_fd = fd;
    return Result::Acquired;
}
