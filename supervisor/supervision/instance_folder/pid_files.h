// The instance folder's process files: Tallowick.PID, PROCESS.PID and the launch record PROCESS.START.
#pragma once

#include <optional>

#include <QString>

#include "common/text/text_files.h"

/// Creates or replaces the file (it holds no secret: its mode follows the umask): the pid, then
/// the instance folder as folderLine writes it.
FileStatus writeSupervisorPidFile(const QString& folder, qint64 pid, const QString& instanceFolder);
/// Removes the file under whatever case it was found; failures are ignored.
void deleteSupervisorPidFile(const QString& folder);

inline const QString kSupervisorPidFile = QStringLiteral("Tallowick.PID");

/// PROCESS.START: what proves, after the supervisor was killed, that a running process is still
/// the server it launched.
struct ServerLaunchRecord {
    qint64 pid = 0;
    quint64 startTime = 0;   // field 22 of /proc/<pid>/stat
    QString instanceFolder;  // a copied folder must not take over another folder's server
    QString bootId;          // start times count from the boot
};
int writeServerLaunchRecord(const QString& folder, const ServerLaunchRecord& record);
/// Nothing when the file is missing or malformed.
std::optional<ServerLaunchRecord> readServerLaunchRecord(const QString& folder);
void deleteServerLaunchRecord(const QString& folder);

inline const QString kServerLaunchRecordFile = QStringLiteral("PROCESS.START");

/// The three files as one instance keeps them: PROCESS.PID follows the server, the launch
/// record proves a server after a kill of the supervisor.
class PidFiles {
public:
    explicit PidFiles(const QString& instanceFolder) : m_folder(instanceFolder) {}

    FileStatus publishSupervisor(qint64 pid) { return writeSupervisorPidFile(m_folder, pid, m_folder); }
    void withdrawSupervisor() { deleteSupervisorPidFile(m_folder); }
    /// PROCESS.PID: the running server's pid, 0 while none runs. Written only when it changes.
    void publishServer(qint64 pid);
    void recordLaunch(const ServerLaunchRecord& record) { writeServerLaunchRecord(m_folder, record); }
    void forgetLaunch() { deleteServerLaunchRecord(m_folder); }
    std::optional<ServerLaunchRecord> recordedLaunch() const { return readServerLaunchRecord(m_folder); }

private:
    const QString& m_folder;
    // PROCESS.PID as last written, so an unchanged id is not written again.
    QByteArray m_writtenServerPid;
    QString m_writtenServerPidPath;
};
