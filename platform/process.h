// Server processes: start, adopt, watch, kill, priority and processor affinity.
#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

/// Priority classes of a server; the Linux meaning of each is in the launcher.
enum class PriorityClass { Normal, Idle, High, Realtime, BelowNormal, AboveNormal };

/// Exit code reported while a process still runs.
inline constexpr int kExitCodeRunning = 259;

struct StartRequest {
    QStringList words;      // program and arguments, already split; words[0] is the program
    QString workingFolder;  // the process starts here
    QString outputPath;     // stdout and stderr are appended here; empty: /dev/null
    PriorityClass priority = PriorityClass::Normal;
};

class ServerProcess {
public:
    virtual ~ServerProcess() = default;
    virtual qint64 pid() const = 0;
    /// Waits at most `ms` for the process to end; true once it has ended.
    virtual bool waitForExit(int ms) = 0;
    /// kExitCodeRunning while running; the exit status once ended (0 for an adopted process).
    virtual int exitCode() = 0;
    /// Kills everything the server left: the process, its process group and session, every process
    /// re-parented to us that is no server of ours, and all their descendants, each checked to be
    /// the process that was found. True when a signal went out.
    virtual bool killTree() = 0;
    /// The same set asked to end (SIGTERM, then SIGCONT for a stopped one); how many it reached.
    virtual int terminateTree() = 0;
    /// True while anything of that set still runs (zombies do not count).
    virtual bool treeAlive() = 0;
    /// The pids of that set as it stands now (zombies left out); a process that cannot tell
    /// gives its own pid alone.
    virtual std::vector<qint64> treePids() { return {pid()}; }
    /// The signal that ended the process; 0 while it runs, when it exited, or when unknown (adopted).
    virtual int exitSignal() = 0;
    /// 0 or the errno of the refused change.
    virtual int setPriority(PriorityClass priority) = 0;
    /// Applies the mask to every thread; 0 or errno.
    virtual int setAffinity(quint32 mask) = 0;
    /// The mask of the process's main thread (0 when unreadable).
    virtual quint32 affinity() = 0;
    /// Readable when the process has ended (a pidfd); -1 when there is none.
    virtual int exitNotifierFd() const = 0;
    /// Start time in clock ticks since boot (field 22 of /proc/<pid>/stat).
    virtual quint64 startTime() const = 0;
    /// What every process of the server's tree carries from its start (empty when nothing), so
    /// that a successor finds the tree of a server it took over: the orphans of such a server go
    /// to another reaper, and none of its kin lead to them.
    virtual QString treeMark() const { return QString(); }
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    /// Starts a process without a shell. Nothing and `error` set (errno) when it cannot be started.
    virtual std::unique_ptr<ServerProcess> start(const StartRequest& request, int* error) = 0;
    /// Takes over a running process that is not our child; nothing when it is gone or its
    /// start time differs (the pid was reused). `treeMark`, when known, finds the rest of its
    /// tree wherever it went.
    virtual std::unique_ptr<ServerProcess> adopt(qint64 pid, quint64 startTime, const QString& treeMark = QString()) = 0;
    /// Processors present, bit N-1 for processor N.
    virtual quint32 systemAffinity() = 0;
    /// True when a priority lowered at the start can be raised again later (soft start).
    virtual bool canRaisePriority() = 0;
    /// Reaps ended processes that are no server of ours (orphans handed to us as subreaper).
    virtual void reapOrphans() = 0;
    /// Keeps the files the servers started or taken over write to under `maxBytes` (0: no bound),
    /// whatever becomes of their names, by moving a full one's content to `path` + ".1" and
    /// emptying it, without ever holding up a writer.
    virtual void boundOutput(const QString& path, qint64 maxBytes) = 0;
};
