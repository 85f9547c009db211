// Test doubles for the process layer: starts nothing, records everything.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/process.h"

/// The state of one fake process, shared between the FakeServerProcess handed to the code under
/// test and the test, which reads and changes it while the code holds the process.
struct FakeProcessState {
    qint64 pid = 0;
    quint64 startTime = 0;
    bool adopted = false;
    QString treeMark;
    bool alive = true;
    int exitStatus = 0;     // what exitCode() gives once the process has ended
    bool destroyed = false; // the code under test dropped its ServerProcess
    int notifierFd = -1;
    std::vector<qint64> descendants;  // what treePids() gives besides the process itself
    int treeReads = 0;                // treePids calls: each is a walk of the process table

    std::vector<int> waits;  // every waitForExit(ms)
    /// Runs inside each waitForExit, before the answer: a process that ends while waited on.
    std::function<void(FakeProcessState&)> duringWait;

    int terms = 0;             // terminateTree calls
    bool termEnds = true;      // terminateTree ends the process (a server that heeds SIGTERM)
    int exitSignalNumber = 0;  // what exitSignal() gives once ended
    int kills = 0;             // killTree calls
    bool killEnds = true;      // killTree ends the process
    bool killDelivers = true;  // what killTree returns while the process is alive

    std::vector<PriorityClass> priorities;  // every setPriority, in order
    int priorityError = 0;                  // errno setPriority returns (0: accepted)
    std::vector<quint32> affinities;        // every setAffinity, in order
    int affinityError = 0;
    quint32 affinityMask = 0;  // what affinity() gives; accepted setAffinity calls change it

    void end(int status = 0, int signal = 0)
    {
        alive = false;
        exitStatus = status;
        exitSignalNumber = signal;
    }
};

class FakeServerProcess : public ServerProcess {
public:
    explicit FakeServerProcess(std::shared_ptr<FakeProcessState> state) : m_state(std::move(state)) {}
    ~FakeServerProcess() override { m_state->destroyed = true; }
    qint64 pid() const override { return m_state->pid; }
    bool waitForExit(int ms) override;
    int exitCode() override;
    bool killTree() override;
    int terminateTree() override;
    bool treeAlive() override { return m_state->alive; }
    int exitSignal() override { return m_state->alive || m_state->adopted ? 0 : m_state->exitSignalNumber; }
    int setPriority(PriorityClass priority) override;
    int setAffinity(quint32 mask) override;
    quint32 affinity() override { return m_state->affinityMask; }
    int exitNotifierFd() const override { return m_state->notifierFd; }
    quint64 startTime() const override { return m_state->startTime; }
    QString treeMark() const override { return m_state->treeMark; }
    std::vector<qint64> treePids() override
    {
        ++m_state->treeReads;
        std::vector<qint64> pids{m_state->pid};
        pids.insert(pids.end(), m_state->descendants.begin(), m_state->descendants.end());
        return pids;
    }
    FakeProcessState& state() { return *m_state; }

private:
    std::shared_ptr<FakeProcessState> m_state;
};

class FakeProcessLauncher : public ProcessLauncher {
public:
    std::unique_ptr<ServerProcess> start(const StartRequest& request, int* error) override;
    std::unique_ptr<ServerProcess> adopt(qint64 pid, quint64 startTime, const QString& treeMark = QString()) override;
    quint32 systemAffinity() override { return systemMask; }
    bool canRaisePriority() override { ++raiseChecks; return raisable; }
    bool raisable = true;
    int raiseChecks = 0;  // canRaisePriority() calls
    void reapOrphans() override { ++orphanReaps; }
    void boundOutput(const QString& path, qint64 maxBytes) override
    {
        boundPath = path;
        boundBytes = maxBytes;
    }
    QString boundPath;
    qint64 boundBytes = -1;

    /// The newest process started or adopted (nullptr when none).
    FakeProcessState* last() { return processes.empty() ? nullptr : processes.back().get(); }

    std::vector<StartRequest> starts;  // every start request, failed ones too
    int startError = 0;                // errno the next starts fail with (0: they succeed)
    /// Called for each successful start before the process is handed out, to shape it.
    std::function<void(FakeProcessState&, const StartRequest&)> onStart;
    qint64 nextPid = 1000;  // pid of the next started process; counts up
    quint32 systemMask = 0xF;

    /// Processes adopt() finds: pid -> start time. A wrong start time or an unknown pid fails.
    std::map<qint64, quint64> adoptable;
    struct AdoptCall { qint64 pid; quint64 startTime; QString treeMark; };
    std::vector<AdoptCall> adopts;

    std::vector<std::shared_ptr<FakeProcessState>> processes;  // started and adopted, in order
    int orphanReaps = 0;
};
