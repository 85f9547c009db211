// When a server that ended is started again: restart holds, the loop-crash rule, the forced
// restart after a run time, and the restart counts.
#pragma once

#include <vector>

#include <QObject>

#include "platform/beat_timer.h"
#include "supervisor/state/restart_counters.h"

struct EngineContext;

class RestartPacer : public QObject {
    Q_OBJECT
public:
    explicit RestartPacer(const EngineContext& context, QObject* parent = nullptr);

    /// Automatic restarts held (a stop, disable mode, the schedule) or given up (loop crashing).
    void holdRestarts(bool on)
    {
        m_restartsHeld = on;
        if (!on)
            m_counters.loopCrashDisabled = false;
    }
    /// The loop-crash rule holds restarts until a start is asked for.
    void holdForLoopCrash()
    {
        m_restartsHeld = true;
        m_counters.loopCrashDisabled = true;
    }
    bool restartsHeld() const { return m_restartsHeld; }
    /// The /NR option: no automatic restart, ever.
    void turnRestartsOffForGood() { m_restartsOffByOption = true; }
    bool restartsOffByOption() const { return m_restartsOffByOption; }
    bool restartsOff() const { return m_restartsHeld || m_restartsOffByOption; }

    // The loop-crash rule: a slot per crash, aged a minute at a time, freed after LoopMins.
    /// Empties the list, sized for `lastSlot` + 1 crashes (the settings' LoopCrashes + 1).
    void resetCrashList(int lastSlot);
    void recordCrash();
    void clearCrashes();
    void ageCrashes();
    /// Crashes still in the list; -1 while LoopMins is 0 (the rule is off).
    int recentCrashes();
    /// Slot values: 0 free, else 1 + whole minutes since the crash.
    const std::vector<qint16>& crashSlots() const { return m_crashSlots; }

    void countRestart();
    qint32 restartCount() const { return m_restartCount; }
    qint32 restartsToday() const { return m_restartsToday; }
    /// A restart of any kind, by its cause (a crash's is counted with countRestart as well).
    void countRestartBy(RestartCause cause) { m_counters.count(cause); }
    /// The server's coming end is one the supervisor brings about (a frozen server closed): the
    /// restart after it counts under `cause` instead of as a crash.
    void markEndCause(RestartCause cause) { m_endCause = cause; }
    /// The cause marked for this end (a crash when none was), and no cause for the next one.
    RestartCause takeEndCause()
    {
        const RestartCause cause = m_endCause;
        m_endCause = RestartCause::Crash;
        return cause;
    }
    const RestartCounters& counters() const { return m_counters; }

    /// The forced restart after RestartMins of run time: armed at each launch.
    void armRuntimeLimit();
    void disarmRuntimeLimit() { m_runtimeTimer.stop(); }
    /// Counts one minute of run time; true when the forced restart is due.
    bool runtimeMinutePassed();
    void resetRuntime() { m_runtimeMinutes = 0; }
    int runtimeMinutes() const { return m_runtimeMinutes; }
    BeatTimer& runtimeTimer() { return m_runtimeTimer; }

signals:
    void runtimeMinute();

private:
    /// The list is sized by the settings; a list that is too short grows rather than overflows.
    void fitCrashList();

    const EngineContext& m_context;
    bool m_restartsHeld = false;
    bool m_restartsOffByOption = false;
    std::vector<qint16> m_crashSlots;
    qint32 m_restartCount = 0;
    qint32 m_restartsToday = 0;
    RestartCounters m_counters;
    RestartCause m_endCause = RestartCause::Crash;
    BeatTimer m_runtimeTimer;
    int m_runtimeMinutes = 0;
};
