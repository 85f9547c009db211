// Folder watch on inotify.
#include "platform/linux/inotify_folder_watch.h"

#include <array>

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

#include "common/text/byte_text.h"

namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF
                                  | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

InotifyFolderWatch::InotifyFolderWatch(QObject* parent) : FolderWatch(parent)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyFolderWatch::readEvents);
}

InotifyFolderWatch::~InotifyFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InotifyFolderWatch::watch(const QString& folder)
{
    if (m_fd < 0)
        return false;
    if (m_watch >= 0)
        inotify_rm_watch(m_fd, m_watch);
    m_watch = inotify_add_watch(m_fd, bytesFromText(folder).constData(), kEntryEvents);
    m_folder = m_watch >= 0 ? folder : QString();
    return m_watch >= 0;
}

bool InotifyFolderWatch::watching(const QString& folder) const
{
    return m_watch >= 0 && folder == m_folder;
}

void InotifyFolderWatch::readEvents()
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // The folder went away or was renamed: the watch is lost, and the next check starts it
            // again. (Dropped events need nothing more: any event makes the check look again.)
            if (e->wd >= 0 && e->wd == m_watch && (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                if (!(e->mask & IN_IGNORED))
                    inotify_rm_watch(m_fd, m_watch);
                m_watch = -1;
                m_folder.clear();
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (any)
        emit changed();
}
