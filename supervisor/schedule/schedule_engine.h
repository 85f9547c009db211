// What the schedule and its commands read from the supervisor engine and ask of it.
#pragma once

#include <QString>

class LogSink;
class SupervisorState;

class ScheduleEngine {
public:
    virtual ~ScheduleEngine() = default;

    // What it reads.
    virtual QString instanceFolder() const = 0;
    /// The option /NOS: the schedule is not reloaded.
    virtual bool scheduleReloadsOff() const = 0;
    /// The server command line (setting it runs its change handler) and the Start menu entry,
    /// which is enabled exactly when no server runs.
    virtual SupervisorState& state() = 0;
    virtual bool disabledMode() const = 0;
    virtual bool ended() const = 0;

    // The state it changes.
    virtual void holdRestarts(bool on) = 0;
    /// The remote-control status text of the web page.
    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString& text) = 0;
    /// Fills the one slot the watchdog puts back at its next restart.
    virtual void setPendingCommandLine(const QString& commandLine, const QString& statusText) = 0;

    // What it asks.
    virtual LogSink& log() = 0;
    /// The program-wide error report: one failure in words.
    virtual void reportError(const QString& text) = 0;
    /// Menu "Start" and "Stop".
    virtual void startServer() = 0;
    virtual void stopServer() = 0;
    /// Waits the restart delay of the settings with events running (at once when it is 0);
    /// false when a stop, disable mode or the end of the program came meanwhile.
    virtual bool waitRestartDelay() = 0;
    /// The disable menu entry: creates disable.cmd, or deletes it in disabled mode.
    virtual void toggleDisableFile() = 0;
    /// Page keywords replaced in a new server command line.
    virtual QString replaceKeywords(const QString& text) const = 0;

    // The timer's chores.
    virtual void trimLog() = 0;
    /// The loop-crash list ages by one minute.
    virtual void ageCrashTimes() = 0;
    /// The schedule stopped the running server and starts it again: counted for monitoring.
    virtual void countScheduledRestart() {}
    /// Hands over to a pending self-update (which ends this supervisor).
    virtual void checkSelfUpdate() = 0;
    /// The web port in force, and the one wwwconfig.cfg gives when it is read again.
    virtual int webPort() const = 0;
    virtual int reloadRemoteAccess() = 0;
    virtual bool webServerRunning() const = 0;
    virtual void startWebServer() = 0;
    virtual void stopWebServer() = 0;
};
