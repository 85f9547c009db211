// The watchdog: one check of the server per interval, and a check at once when a server that
// ran a whole interval ends.
#pragma once

#include <memory>

#include <QObject>
#include <QSocketNotifier>

#include "platform/beat_timer.h"

struct EngineContext;
class QueryCheck;
class ResourceLimits;
class RestartPacer;
class ServerCommandLine;
class ServerLifecycle;
class TelnetClient;
class WindowCheck;

/// The parts one cycle asks.
struct WatchdogParts {
    ServerLifecycle& lifecycle;
    WindowCheck& windows;
    QueryCheck& query;
    ResourceLimits& limits;
    RestartPacer& pacer;
    ServerCommandLine& commandLine;
    TelnetClient& telnet;
};

class Watchdog : public QObject {
    Q_OBJECT
public:
    Watchdog(const EngineContext& context, const WatchdogParts& parts, QObject* parent = nullptr);
    ~Watchdog() override;

    /// Starts the cycles at the interval of the settings.
    void arm();
    void disarm() { m_timer.stop(); }
    bool armed() const { return m_timer.isActive(); }
    /// A new interval takes effect at the next tick, not only at the next launch.
    void followInterval();
    /// One whole cycle: dialogs, frozen checks, liveness, priorities, the query.
    void runCycle();

    /// A new server: the cycle count and the frozen count start again.
    void resetForLaunch();
    /// Cycles since the last launch, up to 50.
    int cycles() const { return m_cycles; }
    /// Tests start a cycle at a given count.
    void setCycles(int cycles) { m_cycles = cycles; }
    int frozenCycles() const { return m_frozenCycles; }
    /// Watches the server's exit descriptor, so its end starts a cycle at once.
    void watchServerExit();
    void forgetServerExit() { m_exitNotifier.reset(); }
    /// Off: a server's end is found at the next regular cycle only.
    void setFastCrashDetection(bool on) { m_fastCrashDetection = on; }
    /// Exit code and wait result of the last liveness check (for the dump summary).
    int lastExitCode() const { return m_lastExitCode; }
    int lastWaitResult() const { return m_lastWaitResult; }
    BeatTimer& timer() { return m_timer; }

private:
    void checkQueryFailures();
    void checkFrozenWindow();

    const EngineContext& m_context;
    WatchdogParts m_parts;
    BeatTimer m_timer;
    int m_cycles = 0;
    int m_frozenCycles = 0;
    // A cycle may wait (restart delay, launch); the exit notifier must not start a second one.
    bool m_inCycle = false;
    bool m_fastCrashDetection = true;
    int m_lastExitCode = 0;
    int m_lastWaitResult = 0;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
};
