// Supervisor PID file and the server's launch record.
#include "supervisor/supervision/instance_folder/pid_files.h"

#include <sys/stat.h>

#include <QFile>

#include "common/text/folder_names.h"
#include "common/text/text_files.h"
#include "platform/log_sink.h"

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

namespace {

FileStatus writeLaunchRecordFile(const QString& folder, const ServerLaunchRecord& record)
{
    // The fields an older reader knows come first, in their places. The command line may hold
    // passwords: the file is the owner's alone.
    return writeFileAtomically(findFile(folder, kServerLaunchRecordFile),
                               crlfLines({QString::number(record.pid), QString::number(record.startTime),
                                          record.instanceFolder, record.bootId, record.treeMark,
                                          folderLine(record.commandLine)}),
                               FileMode::Private);
}

}  // namespace

int writeServerLaunchRecord(const QString& folder, const ServerLaunchRecord& record)
{
    return writeLaunchRecordFile(folder, record).err;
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
    if (lines->size() > 4)
        record.treeMark = lines->at(4);
    if (lines->size() > 5)
        record.commandLine = folderFromLine(lines->at(5));
    if (!pidOk || !timeOk || record.pid <= 0)
        return std::nullopt;
    return record;
}

void deleteServerLaunchRecord(const QString& folder)
{
    QFile::remove(findFile(folder, kServerLaunchRecordFile));
}

PidFiles::PidFiles(const QString& instanceFolder, LogSink* log) : m_folder(instanceFolder), m_log(log)
{
    m_retry.setInterval(kRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { retryPending(); });
}

FileStatus PidFiles::publishSupervisor(qint64 pid)
{
    const FileStatus status = writeSupervisorPidFile(m_folder, pid, m_folder);
    // A refused file (a link of another user, a FIFO) stays refused: nothing to try again.
    m_supervisorPid.reset();
    if (!status.ok() && status.refused.isEmpty())
        m_supervisorPid = pid;
    // The caller reports this first failure itself.
    m_supervisorFailing = !status.ok();
    settleRetries();
    return status;
}

void PidFiles::withdrawSupervisor()
{
    m_supervisorPid.reset();
    settleRetries();
    deleteSupervisorPidFile(m_folder);
}

void PidFiles::recordLaunch(const ServerLaunchRecord& record)
{
    m_launch = record;
    retryPending();
}

void PidFiles::forgetLaunch()
{
    m_launch.reset();
    settleRetries();
    deleteServerLaunchRecord(m_folder);
}

void PidFiles::publishServer(qint64 pid)
{
    // Before start-up has named the instance folder there is nowhere to write.
    if (m_folder.isEmpty())
        return;
    m_serverPid = pid;
    m_serverPidOwed = !writeServerPid();
    settleRetries();
}

bool PidFiles::writeServerPid()
{
    const QByteArray content = crlfLines({QString::number(m_serverPid)});
    const QString path = findFile(m_folder, QStringLiteral("PROCESS.PID"));
    // Most status changes leave the id as it was: the file is written only when it would change
    // (or has gone). Replaced through a rename so a reader never sees an empty file.
    struct stat st {};
    if (content == m_writtenServerPid && path == m_writtenServerPidPath && ::stat(bytesFromText(path).constData(), &st) == 0)
        return true;
    const FileStatus status = writeFileAtomically(path, content, FileMode::Shared);
    note(path, status, m_serverPidFailing);
    m_writtenServerPid = status.ok() ? content : QByteArray();
    m_writtenServerPidPath = path;
    return status.ok() || !status.refused.isEmpty();
}

void PidFiles::retryPending()
{
    if (m_folder.isEmpty())
        return;
    if (m_supervisorPid) {
        const QString path = findFile(m_folder, kSupervisorPidFile);
        const FileStatus status = writeSupervisorPidFile(m_folder, *m_supervisorPid, m_folder);
        note(path, status, m_supervisorFailing);
        if (status.ok() || !status.refused.isEmpty())
            m_supervisorPid.reset();
    }
    if (m_launch) {
        const QString path = findFile(m_folder, kServerLaunchRecordFile);
        const FileStatus status = writeLaunchRecordFile(m_folder, *m_launch);
        note(path, status, m_launchFailing);
        if (status.ok() || !status.refused.isEmpty())
            m_launch.reset();
    }
    if (m_serverPidOwed)
        m_serverPidOwed = !writeServerPid();
    settleRetries();
}

void PidFiles::note(const QString& path, const FileStatus& status, bool& failing)
{
    if (!m_log || status.ok() == !failing) {
        failing = !status.ok();
        return;
    }
    failing = !status.ok();
    if (failing)
        m_log->append(status.failure(QStringLiteral("write"), path)
                      + QStringLiteral(" (written again every 2 s until it is on disk)"));
    else
        m_log->append(QStringLiteral("Written at last: ") + path);
}

void PidFiles::settleRetries()
{
    if (pending() && !m_retry.isActive())
        m_retry.start();
    else if (!pending())
        m_retry.stop();
}
