// Supervisor PID file and the server's launch record.
#include "supervisor/supervision/instance_folder/pid_files.h"

#include <sys/stat.h>

#include <QFile>

#include "common/text/folder_names.h"
#include "common/text/text_files.h"

FileStatus writeSupervisorPidFile(const QString& folder, qint64 pid, const QString& instanceFolder)
{
    // Replaced through a rename: readers never see half a file. A line break in the folder's
    // name must not split its line.
    return writeFileAtomically(findFile(folder, kSupervisorPidFile),
                               crlfLines({QString::number(pid), folderLine(instanceFolder)}), FileMode::Shared);
}

void deleteSupervisorPidFile(const QString& folder)
{
    QFile::remove(findFile(folder, kSupervisorPidFile));
}

int writeServerLaunchRecord(const QString& folder, const ServerLaunchRecord& record)
{
    return writeFileAtomically(findFile(folder, kServerLaunchRecordFile),
                               crlfLines({QString::number(record.pid), QString::number(record.startTime),
                                          record.instanceFolder, record.bootId}),
                               FileMode::Shared)
        .err;
}

std::optional<ServerLaunchRecord> readServerLaunchRecord(const QString& folder)
{
    const std::optional<QStringList> lines = readLines(findFile(folder, kServerLaunchRecordFile));
    if (!lines || lines->size() < 4)
        return std::nullopt;
    ServerLaunchRecord record;
    bool pidOk = false;
    bool timeOk = false;
    record.pid = lines->at(0).toLongLong(&pidOk);
    record.startTime = lines->at(1).toULongLong(&timeOk);
    record.instanceFolder = lines->at(2);
    record.bootId = lines->at(3);
    if (!pidOk || !timeOk || record.pid <= 0)
        return std::nullopt;
    return record;
}

void deleteServerLaunchRecord(const QString& folder)
{
    QFile::remove(findFile(folder, kServerLaunchRecordFile));
}

void PidFiles::publishServer(qint64 pid)
{
    // Before start-up has named the instance folder there is nowhere to write.
    if (m_folder.isEmpty())
        return;
    const QByteArray content = crlfLines({QString::number(pid)});
    const QString path = findFile(m_folder, QStringLiteral("PROCESS.PID"));
    // Most status changes leave the id as it was: the file is written only when it would change
    // (or has gone). Replaced through a rename so a reader never sees an empty file; failures
    // are ignored, and tried again at the next change.
    struct stat st {};
    if (content == m_writtenServerPid && path == m_writtenServerPidPath && ::stat(bytesFromText(path).constData(), &st) == 0)
        return;
    const bool written = writeFileAtomically(path, content, FileMode::Shared).ok();
    m_writtenServerPid = written ? content : QByteArray();
    m_writtenServerPidPath = path;
}
