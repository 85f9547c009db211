// What the web control reads from the supervisor engine and what it asks of it.
#pragma once

#include <QString>

#include "platform/log_sink.h"

class Clock;
class ErrorReport;
struct RemoteAccess;

/// The engine as the web server sees it. The supervisor implements it; tests use a stub.
class WebEngine : public LogSink {
public:
    // Read.
    virtual RemoteAccess& remoteAccess() = 0;
    virtual QString instanceFolder() const = 0;
    virtual QString programFolder() const = 0;
    virtual const Clock& clock() const = 0;
    virtual ErrorReport& errors() = 0;
    /// Disable mode is on: every request gets the disabled page.
    virtual bool disabled() const = 0;
    /// A launch is under way.
    virtual bool launching() const = 0;
    /// The "Start" / "Stop" menu entries are enabled (no server runs / a server runs).
    virtual bool startEnabled() const = 0;
    virtual bool stopEnabled() const = 0;
    /// The status line the main page shows.
    virtual QString statusText() const = 0;
    /// The command line stored under "RUN" + runoption in wwwconfig.cfg.
    virtual QString LoadSavedCmdLine(const QString& runoption) const = 0;

    // Asked.
    virtual void Menu_Start_Click() = 0;
    virtual void Menu_Stop_Click() = 0;
    virtual void ExecuteCommand(const QString& command) = 0;
    /// Replaces the server command line (its change handler runs).
    virtual void setCommandLine(const QString& line) = 0;
    /// The next watchdog cycle takes a process dump without a completion box.
    virtual void requestRemoteDump() = 0;
};
