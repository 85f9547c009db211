// Tallowick.PID: the supervisor's pid and its instance folder, for other programs to read.
#pragma once

#include <QString>

/// Creates or replaces the file; 0 or the errno of the failing call.
int writeSupervisorPidFile(const QString& folder, qint64 pid, const QString& instanceFolder);
/// Removes the file under whatever case it was found; failures are ignored.
void deleteSupervisorPidFile(const QString& folder);

inline const QString kSupervisorPidFile = QStringLiteral("Tallowick.PID");
