// Test doubles for the process layer.
#include "platform/fake/fake_processes.h"

#include <cerrno>

bool FakeServerProcess::waitForExit(int ms)
{
    m_state->waits.push_back(ms);
    if (m_state->duringWait)
        m_state->duringWait(*m_state);
    return !m_state->alive;
}

int FakeServerProcess::exitCode()
{
    if (m_state->alive)
        return kExitCodeRunning;
    return m_state->adopted ? 0 : m_state->exitStatus;
}

bool FakeServerProcess::killTree()
{
    ++m_state->kills;
    if (!m_state->alive)
        return false;
    if (m_state->killEnds)
        m_state->end(128 + 9, 9);  // as SIGKILL ends a real one
    return m_state->killDelivers;
}

int FakeServerProcess::terminateTree()
{
    ++m_state->terms;
    if (!m_state->alive)
        return 0;
    if (m_state->termEnds)
        m_state->end(128 + 15, 15);
    return 1;
}

int FakeServerProcess::setPriority(PriorityClass priority)
{
    m_state->priorities.push_back(priority);
    if (!m_state->alive)
        return ESRCH;
    return m_state->priorityError;
}

int FakeServerProcess::setAffinity(quint32 mask)
{
    m_state->affinities.push_back(mask);
    if (!m_state->alive)
        return ESRCH;
    if (m_state->affinityError == 0)
        m_state->affinityMask = mask;
    return m_state->affinityError;
}

std::unique_ptr<ServerProcess> FakeProcessLauncher::start(const StartRequest& request, int* error)
{
    starts.push_back(request);
    if (startError != 0) {
        if (error)
            *error = startError;
        return nullptr;
    }
    auto state = std::make_shared<FakeProcessState>();
    state->pid = nextPid++;
    state->startTime = static_cast<quint64>(state->pid) * 100;
    state->affinityMask = systemMask;
    if (onStart)
        onStart(*state, request);
    processes.push_back(state);
    if (error)
        *error = 0;
    return std::make_unique<FakeServerProcess>(state);
}

std::unique_ptr<ServerProcess> FakeProcessLauncher::adopt(qint64 pid, quint64 startTime, const QString& treeMark)
{
    adopts.push_back({pid, startTime, treeMark});
    const auto it = adoptable.find(pid);
    if (it == adoptable.end() || it->second != startTime)
        return nullptr;
    auto state = std::make_shared<FakeProcessState>();
    state->pid = pid;
    state->startTime = startTime;
    state->adopted = true;
    state->treeMark = treeMark;
    state->affinityMask = systemMask;
    processes.push_back(state);
    return std::make_unique<FakeServerProcess>(state);
}
