// The instance folder's process files: Tallowick.PID, PROCESS.PID and the launch record PROCESS.START.
#pragma once

#include <optional>

#include <QString>
#include <QTimer>

#include "common/text/text_files.h"

class LogSink;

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
    // Added later, after the fields an older reader knows; empty in an older record.
    QString treeMark;        // what every process of the server's tree carries, see ServerProcess
    QString commandLine;     // the line that runs, so a successor names and queries what it took over
};
int writeServerLaunchRecord(const QString& folder, const ServerLaunchRecord& record);
/// Nothing when the file is missing or malformed.
std::optional<ServerLaunchRecord> readServerLaunchRecord(const QString& folder);
void deleteServerLaunchRecord(const QString& folder);

inline const QString kServerLaunchRecordFile = QStringLiteral("PROCESS.START");

/// The three files as one instance keeps them: PROCESS.PID follows the server, the launch
/// record proves a server after a kill of the supervisor. A file that cannot be written (a full
/// disk) is written again every kRetryMs until it is on disk: without it a successor would start
/// a second server. The first failure of each is logged.
class PidFiles {
public:
    static constexpr int kRetryMs = 2000;

    explicit PidFiles(const QString& instanceFolder, LogSink* log = nullptr);

    FileStatus publishSupervisor(qint64 pid);
    void withdrawSupervisor();
    /// PROCESS.PID: the running server's pid, 0 while none runs. Written only when it changes.
    void publishServer(qint64 pid);
    void recordLaunch(const ServerLaunchRecord& record);
    void forgetLaunch();
    std::optional<ServerLaunchRecord> recordedLaunch() const { return readServerLaunchRecord(m_folder); }
    /// Writes what is still owed; called by the retry timer.
    void retryPending();
    bool pending() const { return m_supervisorPid || m_launch || m_serverPidOwed; }

private:
    bool writeServerPid();
    // Logs the first failure of one file, and that it is on disk once it is.
    void note(const QString& name, const FileStatus& status, bool& failing);
    void settleRetries();

    const QString& m_folder;
    LogSink* m_log;
    QTimer m_retry;
    // What is owed to the disk.
    std::optional<qint64> m_supervisorPid;
    std::optional<ServerLaunchRecord> m_launch;
    bool m_serverPidOwed = false;
    qint64 m_serverPid = 0;
    bool m_supervisorFailing = false;
    bool m_launchFailing = false;
    bool m_serverPidFailing = false;
    // PROCESS.PID as last written, so an unchanged id is not written again.
    QByteArray m_writtenServerPid;
    QString m_writtenServerPidPath;
};
