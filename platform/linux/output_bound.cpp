// Copy-and-truncate bound for the files servers write to, followed by descriptor.
#include "platform/linux/output_bound.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

constexpr int kRestMs = 1000;
constexpr int kShortestRestMs = 10;
// The first rest of a burst of writes is the shortest, so the rate of a flood is known before a
// longer rest could let it far past the bound.
constexpr int kFirstRestMs = kShortestRestMs;

std::string fdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Copies the first `size` bytes; in the kernel where it can, by reading and writing otherwise.
bool copyBytes(int from, int to, off_t size)
{
    off_t done = 0;
    while (done < size) {
        off_t in = done;
        const ssize_t n = copy_file_range(from, &in, to, nullptr, static_cast<size_t>(size - done), 0);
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
        const ssize_t r = pread(from, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(size - done)), done);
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

// Moves the content of the file behind `fd` to `previous` and empties it. The copy is read through
// a descriptor of its own, as `fd` may be write-only; the file is emptied even when the copy
// fails (disk full, a folder in the way), so the bound holds whatever happens to the copy.
void rotate(int fd, const struct stat& st, const std::string& previous)
{
    if (!previous.empty()) {
        const int from = open(fdPath(fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat now {};
        if (from >= 0 && fstat(from, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            unlink(previous.c_str());
            // Not followed through a link: a planted one must not let us write elsewhere.
            const int to = open(previous.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (to >= 0) {
                copyBytes(from, to, now.st_size);
                close(to);
            }
        }
        if (from >= 0)
            close(from);
    }
    [[maybe_unused]] const int r = ftruncate(fd, 0);
}

}  // namespace

OutputBound::Follow::~Follow()
{
    if (const std::shared_ptr<OutputBound> bound = m_bound.lock())
        bound->release(m_id);
}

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
    wake();
    m_thread.join();
    for (const Followed& f : m_followed)
        close(f.fd);
    for (const int fd : m_released)
        close(fd);
    for (const int fd : {m_inotify, m_wake}) {
        if (fd >= 0)
            close(fd);
    }
}

void OutputBound::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
}

void OutputBound::watch(const QString& path, qint64 maxBytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_path = maxBytes > 0 ? QFile::encodeName(path).toStdString() : std::string();
        m_maxBytes = std::max<qint64>(maxBytes, 0);
        syncWatches();
    }
    wake();
}

QString OutputBound::path() const
{
    std::lock_guard lock(m_mutex);
    return QFile::decodeName(QByteArray::fromStdString(m_path));
}

std::unique_ptr<OutputBound::Follow> OutputBound::follow(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_followed.push_back({id, fd, -1});
        syncWatches();
    }
    wake();  // a file already past the bound is seen at once
    return std::make_unique<Follow>(weak_from_this(), id);
}

void OutputBound::release(int id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_followed.begin(), m_followed.end(), [id](const Followed& f) { return f.id == id; });
        if (it == m_followed.end())
            return;
        const int watch = it->watch;
        m_released.push_back(it->fd);
        m_followed.erase(it);
        // Two descriptors on one file share its watch.
        const bool shared = std::any_of(m_followed.begin(), m_followed.end(), [watch](const Followed& f) { return f.watch == watch; });
        if (watch >= 0 && !shared)
            inotify_rm_watch(m_inotify, watch);
    }
    wake();
}

void OutputBound::syncWatches()
{
    if (m_inotify < 0)
        return;
    for (Followed& f : m_followed) {
        if (m_maxBytes > 0 && f.watch < 0) {
            // The link in /proc names the open file itself, removed or renamed as it may be.
            f.watch = inotify_add_watch(m_inotify, fdPath(f.fd).c_str(), IN_MODIFY);
        } else if (m_maxBytes == 0 && f.watch >= 0) {
            inotify_rm_watch(m_inotify, f.watch);  // a second remove of a shared watch only fails
            f.watch = -1;
        }
    }
}

int OutputBound::check(bool written)
{
    std::vector<Followed> followed;
    std::string path;
    qint64 maxBytes = 0;
    {
        std::lock_guard lock(m_mutex);
        followed = m_followed;
        path = m_path;
        maxBytes = m_maxBytes;
    }
    // The rate is measured between looks that writes brought about.
    const qint64 now = nowMs();
    const qint64 elapsed = std::max<qint64>(now - m_lastWriteCheckMs, 1);
    const bool burstBegins = elapsed > 2 * kRestMs;
    if (written)
        m_lastWriteCheckMs = now;
    if (maxBytes <= 0)
        return kRestMs;
    const std::string previous = path.empty() ? std::string() : path + ".1";
    qint64 grown = 0;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (Followed& f : followed) {
        struct stat st {};
        if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        grown = std::max<qint64>(grown, f.lastSize >= 0 && st.st_size >= f.lastSize ? st.st_size - f.lastSize : st.st_size);
        f.lastSize = st.st_size;
        if (st.st_size > maxBytes) {
            rotate(f.fd, st, previous);
            f.lastSize = 0;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        for (const Followed& f : followed) {
            for (Followed& mine : m_followed) {
                if (mine.id == f.id)
                    mine.lastSize = f.lastSize;
            }
        }
    }
    if (burstBegins)
        return kFirstRestMs;
    // Output that would pass the bound by a quarter within a whole rest is looked at sooner.
    if (grown <= 0)
        return kRestMs;
    const qint64 untilQuarter = (maxBytes / 4) * elapsed / grown;
    return static_cast<int>(std::clamp<qint64>(untilQuarter, kShortestRestMs, kRestMs));
}

void OutputBound::loop()
{
    int rest = kRestMs;
    for (;;) {
        bool unwatched = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            for (const int fd : m_released)
                close(fd);
            m_released.clear();
            syncWatches();  // tried again: the system may have been out of watches
            unwatched = m_maxBytes > 0
                        && std::any_of(m_followed.begin(), m_followed.end(), [](const Followed& f) { return f.watch < 0; });
        }
        // A file without a watch (no inotify, or out of watches) is looked at after each rest.
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int r = poll(fds, m_inotify >= 0 ? 2 : 1, unwatched ? rest : -1);
        if (r < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] ssize_t n = read(m_wake, &count, sizeof count);
        }
        bool written = unwatched && r == 0;
        if (m_inotify >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buf[4096];
            while (read(m_inotify, buf, sizeof buf) > 0)
                written = true;
        }
        rest = check(written);
        if (!written || unwatched)
            continue;
        // Writes during the rest queue up as one event (the kernel merges repeats) and are seen
        // after it without another wake-up; a new bound or the end cuts the rest short.
        pollfd w{m_wake, POLLIN, 0};
        if (poll(&w, 1, rest) > 0) {
            quint64 count = 0;
            [[maybe_unused]] ssize_t n = read(m_wake, &count, sizeof count);
        }
    }
}
