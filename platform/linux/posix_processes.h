// Server processes on Linux: posix_spawn in a new session, pidfds, /proc.
#pragma once

#include <memory>
#include <set>

#include <sys/types.h>

#include "platform/process.h"

class OutputBound;

/// Name of the thread that spawns servers; it keeps the priority the program started with.
inline constexpr char kSpawnerThreadName[] = "tk-spawner";
/// The environment variable that marks a server's tree; its value is new at each start.
inline constexpr char kTreeMarkVariable[] = "TALLOWICK_TREE";

/// Starts and adopts servers. Constructing one makes this process a child subreaper, so
/// descendants a server orphans are re-parented to us and reapOrphans() can collect them.
///
/// Linux meaning of the priority classes: Idle is SCHED_IDLE (nice kept), BelowNormal nice 10,
/// Normal nice 0, AboveNormal nice -5, High nice -10 (all SCHED_OTHER), Realtime SCHED_RR 1.
/// Exit codes: the exit status, or 128 + the signal number for a process ended by a signal.
/// Use from one thread only.
class PosixProcessLauncher : public ProcessLauncher {
public:
    PosixProcessLauncher();
    ~PosixProcessLauncher() override;
    std::unique_ptr<ServerProcess> start(const StartRequest& request, int* error) override;
    /// Every process of a tree started here carries kTreeMarkVariable in its environment.
    std::unique_ptr<ServerProcess> adopt(qint64 pid, quint64 startTime, const QString& treeMark = QString()) override;
    quint32 systemAffinity() override;
    bool canRaisePriority() override;
    /// Reaps ended children that no ServerProcess of ours holds and that live outside our own
    /// session: everything a server starts lives in the server's session or one it made, while a
    /// child started in-process by other code (QProcess) stays in ours and is left to its owner.
    void reapOrphans() override;
    void boundOutput(const QString& path, qint64 maxBytes) override;

private:
    // Pids of the live ServerProcess objects of this whole process (reaping is process-wide);
    // shared, since a ServerProcess may outlive its launcher.
    std::shared_ptr<std::set<pid_t>> m_tracked;
    std::shared_ptr<OutputBound> m_outputBound;  // shared: a ServerProcess may outlive us
};
