// flock-based instance count.
#include "platform/linux/flock_instance_locks.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/linux/runtime_folder.h"

FlockInstanceLocks::FlockInstanceLocks(QString folder, QString name)
    : m_name(name.isEmpty() ? QString::number(getpid()) : std::move(name))
{
    if (!folder.isEmpty()) {
        m_folder = std::move(folder);
        return;
    }
    const RuntimeFolder runtime = runtimeFolder();
    if (runtime.path.isEmpty())
        m_problem = QStringLiteral("Instance count off: ") + runtime.problem;
    else
        m_folder = runtime.path + QStringLiteral("/tallowick/instances");
}

FlockInstanceLocks::~FlockInstanceLocks()
{
    release();
}

bool FlockInstanceLocks::acquire()
{
    if (m_fd >= 0)
        return true;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    m_path = m_folder + QStringLiteral("/") + m_name + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FlockInstanceLocks::release()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

int FlockInstanceLocks::count()
{
    int held = 0;
    if (m_folder.isEmpty())
        return 0;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.lock")}, QDir::Files);
    for (const QString& name : names) {
        const QString path = m_folder + QStringLiteral("/") + name;
        if (path == m_path && m_fd >= 0) {
            ++held;
            continue;
        }
        const QByteArray raw = QFile::encodeName(path);
        const int fd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: left behind by an instance that died.
            ::unlink(raw.constData());
            ::flock(fd, LOCK_UN);
        } else if (errno == EWOULDBLOCK) {
            ++held;
        }
        ::close(fd);
    }
    return held;
}
