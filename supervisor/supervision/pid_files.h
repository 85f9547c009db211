// Tallowick.PID: the supervisor's pid and its instance folder, for other programs to read.
#pragma once

#include <optional>

#include <QString>

#include "common/text/text_files.h"

/// Creates or replaces the file (it holds no secret: its mode follows the umask).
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
