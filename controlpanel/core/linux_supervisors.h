// Supervisor processes on Linux, told apart through /proc.
#pragma once

#include <unordered_map>

#include "controlpanel/core/supervisors.h"

/// The program's name is read once per process (pid and start time); later checks of the same
/// process cost one read of /proc/<pid>/stat.
class LinuxSupervisors : public Supervisors {
public:
    bool isSupervisor(qint64 pid, qint64 notStartedAfterMs) override;
    qint64 folderHolder(const QString& folder) override;
    bool alive(qint64 pid) override;
    qint64 start(const QString& program, const QStringList& args, const QString& folder, int* err) override;

private:
    struct Known {
        quint64 startTime = 0;
        bool supervisor = false;
    };
    std::unordered_map<qint64, Known> m_known;
    qint64 m_bootMs = -1;
};

/// State (field 3) and start time (field 22) of /proc/<pid>/stat; false when it cannot be read.
bool readProcessStat(qint64 pid, char* state, quint64* startTime);
