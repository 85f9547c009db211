// Supervisor PID file.
#include "supervisor/supervision/pid_files.h"

#include <QFile>

#include "common/text/text_files.h"

int writeSupervisorPidFile(const QString& folder, qint64 pid, const QString& instanceFolder)
{
    // Replaced through a rename: readers never see half a file.
    return writeFileAtomically(findFile(folder, kSupervisorPidFile),
                               crlfLines({QString::number(pid), instanceFolder}), 0644);
}

void deleteSupervisorPidFile(const QString& folder)
{
    QFile::remove(findFile(folder, kSupervisorPidFile));
}
