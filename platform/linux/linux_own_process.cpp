// Own pid and priority.
#include "platform/linux/linux_own_process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/linux/output_bound.h"
#include "platform/linux/posix_processes.h"

qint64 LinuxOwnProcess::pid() const
{
    return getpid();
}

bool LinuxOwnProcess::lowerOwnPriority()
{
    // Nice 19 rather than SCHED_IDLE: the supervisor must still run when its server spins.
    // Linux keeps a nice value per thread, so every thread of ours gets it.
    bool ok = true;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        // The spawner thread keeps its priority for the servers it starts, the output watcher so
        // that a flooding server cannot starve it.
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
        if (name == kSpawnerThreadName || name == kOutputThreadName)
            continue;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt()), 19) != 0)
            ok = false;
    }
    return ok && !tasks.isEmpty();
}

QString LinuxOwnProcess::bootId() const
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}
