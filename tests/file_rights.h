// Test helpers for rights the test may lack: root-only set-ups say so and the test skips.
#pragma once

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

/// True when the capability (CAP_SYS_NICE = 23, ...) is in our effective set.
inline bool hasCapability(int capability)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> capability) & 1u;
    }
    return false;
}

/// An ordinary user other than the one the test runs as (files can be given to it only by root).
inline uid_t otherUserId()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && nobody->pw_uid != ::geteuid() ? nobody->pw_uid : 65534;
}

/// A small tmpfs on `folder` for the lifetime of the object, filled to its last block, so any
/// write there fails with ENOSPC. Needs root (CAP_SYS_ADMIN); mounted() tells.
class FullTmpfs {
public:
    explicit FullTmpfs(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        if (::mount("tallowick-test", m_folder.constData(), "tmpfs", 0, "size=64k") != 0)
            return;
        m_mounted = true;
        QFile filler(QString::fromLocal8Bit(m_folder) + QStringLiteral("/filler"));
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            while (filler.write(block) > 0 && filler.flush()) {
            }
        }
    }
    ~FullTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
