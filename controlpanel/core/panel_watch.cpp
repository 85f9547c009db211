// What wakes the panel.
#include "controlpanel/core/panel_watch.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "common/text/byte_text.h"

namespace {

// Entries of a home folder; the folder's own loss is noticed too.
constexpr uint32_t kHomeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                 | IN_ONLYDIR;
// Files of an instance folder, once complete: supervisors replace theirs through a rename, the
// panel and the user write theirs in place. Plain writes are left out, so a growing log wakes
// nobody.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                   | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A file whose coming or going makes a folder an instance or not.
bool makesInstance(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower == "wwwconfig.cfg" || lower == "schedule.txt" || lower == "tkcignore.me";
}

// A file that tells an instance's state, server or command line.
bool tellsState(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower == "tallowick.pid" || lower == "process.pid" || lower == "disable.cmd" || lower == "tallowick.lock";
}

QStringList foldersBelow(const QString& home)
{
    QStringList found;
    DIR* dir = ::opendir(bytesFromText(home).constData());
    if (!dir)
        return found;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // A link or an unknown type may still lead to a folder: inotify's IN_ONLYDIR sorts it out.
        if (e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
            found << home + textFromBytes(name) + QLatin1Char('/');
    }
    ::closedir(dir);
    return found;
}

}  // namespace

PanelWatch::PanelWatch(QObject* parent) : QObject(parent)
{
    m_slowPoll.setInterval(kSlowPollMs);
    connect(&m_slowPoll, &QTimer::timeout, this, &PanelWatch::pollWanted);
}

PanelWatch::~PanelWatch()
{
    stop();
}

void PanelWatch::stop()
{
    m_active = false;
    m_slowPoll.stop();
    watchProcesses({});
    m_unwatchedPids.clear();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_watches.clear();
}

void PanelWatch::degrade(const QString& why)
{
    if (m_notice.isEmpty()) {
        m_notice = why + QStringLiteral("; the instance folders are checked every second instead");
        std::fprintf(stderr, "tkcontrol: %s\n", bytesFromText(m_notice).constData());
    }
    m_slowPoll.start();
}

void PanelWatch::watchFolders(const QStringList& homes)
{
    m_active = true;
    if (m_fd < 0 && !m_folderWatchLost) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            m_folderWatchLost = true;
            degrade(QStringLiteral("Cannot watch the instance folders (inotify: %1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PanelWatch::readEvents);
    }
    if (m_fd < 0)
        return;
    // Adding a folder watched already gives its descriptor again: only the gone ones are removed.
    std::map<int, std::pair<QString, bool>> kept;
    for (const QString& home : homes) {
        if (home.isEmpty())
            break;
        if (!addWatch(home, true))
            return;
        for (const QString& folder : foldersBelow(home))
            if (!addWatch(folder, false) && m_folderWatchLost)
                return;
    }
}

bool PanelWatch::addWatch(const QString& folder, bool home)
{
    if (m_watchLimit >= 0 && static_cast<int>(m_watches.size()) >= m_watchLimit) {
        errno = ENOSPC;
    } else {
        const int wd = inotify_add_watch(m_fd, bytesFromText(folder).constData(), home ? kHomeEvents : kFolderEvents);
        if (wd >= 0) {
            m_watches[wd] = {folder, home};
            return true;
        }
    }
    if (errno == ENOSPC || errno == ENOMEM) {
        m_folderWatchLost = true;
        degrade(QStringLiteral("Cannot watch %1 (inotify: %2; fs.inotify.max_user_watches may be raised)")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A folder that went meanwhile, or one not readable, has nothing to tell.
    return false;
}

void PanelWatch::watchProcesses(const std::set<qint64>& pids)
{
    for (auto it = m_pidfds.begin(); it != m_pidfds.end();) {
        if (pids.count(it->first)) {
            ++it;
            continue;
        }
        // Possibly the notifier whose signal runs now: it goes once that is over.
        it->second.second->setEnabled(false);
        it->second.second->deleteLater();
        ::close(it->second.first);
        it = m_pidfds.erase(it);
    }
    m_unwatchedPids.clear();
    int unwatchedErr = 0;
    for (const qint64 pid : pids) {
        if (m_pidfds.count(pid))
            continue;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) {
            // Gone already: whoever asked sees it at its next look. Not followable (no pidfd on
            // this kernel): the slow poll looks instead.
            if (errno == ESRCH)
                emit processEnded(pid);
            else {
                unwatchedErr = errno;
                m_unwatchedPids.insert(pid);
            }
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, pid] {
            if (auto it = m_pidfds.find(pid); it != m_pidfds.end())
                it->second.second->setEnabled(false);
            emit processEnded(pid);
        });
        m_pidfds[pid] = {fd, notifier};
    }
    if (!m_unwatchedPids.empty())
        degrade(QStringLiteral("Cannot follow the supervisors' exits (pidfd_open: %1)")
                    .arg(QString::fromLocal8Bit(std::strerror(unwatchedErr))));
    else if (!m_folderWatchLost)
        m_slowPoll.stop();
}

void PanelWatch::readEvents()
{
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool home = false;
    std::set<QString> folders;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                home = true;  // events were dropped: look at everything again
                continue;
            }
            const auto it = m_watches.find(e->wd);
            if (it == m_watches.end())
                continue;
            const QByteArray name = e->len > 0 ? QByteArray(e->name) : QByteArray();
            if (e->mask & IN_IGNORED) {
                m_watches.erase(it);
                continue;
            }
            if (it->second.second || (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || makesInstance(name))
                home = true;
            else if (tellsState(name))
                folders.insert(it->second.first);
        }
    }
    if (home)
        emit homeChanged();
    for (const QString& folder : folders)
        emit folderChanged(folder);
}
