// Copy-and-truncate bound for console.log.
#include "platform/linux/output_bound.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

// Copies the first `size` bytes; in the kernel where it can, by reading and writing otherwise.
bool copyBytes(int from, int to, off_t size)
{
    off_t done = 0;
    while (done < size) {
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0)
            return true;  // the file shrank meanwhile
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        char buf[65536];
        const ssize_t r = read(from, buf, sizeof buf);
        if (r <= 0)
            return r == 0;
        for (ssize_t w = 0; w < r;) {
            const ssize_t k = write(to, buf + w, static_cast<size_t>(r - w));
            if (k < 0 && errno != EINTR)
                return false;
            w += k > 0 ? k : 0;
        }
        done += r;
    }
    return true;
}

}  // namespace

OutputBound::OutputBound()
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread([this] { loop(); });
    pthread_setname_np(m_thread.native_handle(), kOutputThreadName);
}

OutputBound::~OutputBound()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    const quint64 one = 1;
    [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
    m_thread.join();
    for (const int fd : {m_inotify, m_wake}) {
        if (fd >= 0)
            close(fd);
    }
}

void OutputBound::watch(const QString& path, qint64 maxBytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_path = maxBytes > 0 ? QFile::encodeName(path).toStdString() : std::string();
        m_maxBytes = maxBytes;
    }
    const quint64 one = 1;
    [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
}

void OutputBound::rearm(const std::string& path)
{
    if (m_watch >= 0)
        inotify_rm_watch(m_inotify, m_watch);
    m_watch = -1;
    if (path.empty() || m_inotify < 0)
        return;
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    m_watch = inotify_add_watch(m_inotify, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO);
}

void OutputBound::check(const std::string& path, qint64 maxBytes)
{
    struct stat st {};
    if (path.empty() || maxBytes <= 0 || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= maxBytes)
        return;
    // Neither file is followed through a link: a planted link must not truncate another file.
    const int from = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);  // a FIFO swapped in must not block
    if (from < 0)
        return;
    const std::string previous = path + ".1";
    unlink(previous.c_str());
    const int to = open(previous.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat now {};
    const bool copied = to >= 0 && fstat(from, &now) == 0 && S_ISREG(now.st_mode) && copyBytes(from, to, now.st_size);
    if (to >= 0)
        close(to);
    close(from);
    if (!copied)
        return;
    const int truncateFd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (truncateFd >= 0) {
        [[maybe_unused]] int r = ftruncate(truncateFd, 0);
        close(truncateFd);
    }
}

void OutputBound::loop()
{
    std::string armed;
    for (;;) {
        std::string path;
        qint64 maxBytes = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            path = m_path;
            maxBytes = m_maxBytes;
        }
        if (path != armed) {
            rearm(path);
            armed = path;
            check(path, maxBytes);
        }
        // Without a watch (inotify refused), look once a second instead.
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int r = poll(fds, 2, m_watch >= 0 ? -1 : 1000);
        if (r < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] ssize_t n = read(m_wake, &count, sizeof count);
        }
        bool ours = m_watch < 0;
        if (fds[1].revents & POLLIN) {
            alignas(inotify_event) char buf[8192];
            const std::string name = path.substr(path.rfind('/') + 1);
            for (;;) {
                const ssize_t n = read(m_inotify, buf, sizeof buf);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    if (e->len > 0 && name == e->name)
                        ours = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        }
        if (ours)
            check(path, maxBytes);
    }
}
