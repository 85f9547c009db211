// What the web control reads from the supervisor engine and what it asks of it.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "platform/log_sink.h"
#include "supervisor/web/page_files.h"
#include "supervisor/state/player_history.h"
#include "supervisor/state/restart_counters.h"

class Clock;
class ErrorReport;
struct RemoteAccess;
struct SettingsRecord;

/// Supervision state a page and /status.json show.
struct ServerFacts {
    qint64 pid = 0;               // the server's process id while one runs, else 0
    QString players;              // "players/limit" of the last status reply
    QString maxClients;           // the player limit in force, as the window shows it
    QString map;
    qint32 restarts = 0;
    qint32 restartsToday = 0;
    qint64 uptimeSeconds = -1;    // since the last launch; -1 when no server runs
    int replyCount = 0;           // status replies since the launch
    int unansweredQueries = 0;
    QString queryHost;
    QString queryPort;
    int queryKind = 0;
    QString remoteStatusText;     // the remote-control status text (rotation names)
};

/// Counts kept for monitoring (/metrics).
struct MonitorCounts {
    RestartCounters restarts;
    qint64 lastQueryReplyUtcMs = 0;  // 0: no reply yet
    qint64 queryRoundTripMs = -1;    // -1: none measured
    qint64 mailSent = 0;
    qint64 mailFailed = 0;
};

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
    /// The command line stored under "RUN" + option in wwwconfig.cfg.
    virtual QString savedCommandLine(const QString& option) const = 0;
    /// The server command line, keywords included.
    virtual QString commandLine() const = 0;
    virtual ServerFacts serverFacts() const = 0;
    /// The newest lines of the event log, newest first.
    virtual QStringList logLines() const { return {}; }
    /// Player counts the query saw over the last hour, oldest first.
    virtual std::vector<PlayerSample> playerSamples() const { return {}; }
    virtual MonitorCounts monitorCounts() const { return {}; }
    /// The settings record; a form changes it and then calls settingsApplied.
    virtual SettingsRecord& settings() = 0;

    // Asked.
    virtual void requestStart() = 0;
    virtual void requestStop() = 0;
    /// A restart asked for over the web, counted for monitoring.
    virtual void countWebRestart() {}
    virtual void executeCommand(const QString& command) = 0;
    /// Replaces the server command line (its change handler runs).
    virtual void setCommandLine(const QString& line) = 0;
    /// The next watchdog cycle takes a process dump without a completion box.
    virtual void requestRemoteDump() = 0;
    /// Sets a keyword of the server command line (every occurrence; an absent one stays absent).
    virtual void setKeyword(const QString& keyword, const QString& value) = 0;
    /// No automatic restart after the server's next end.
    virtual void holdRestarts() = 0;
    /// A form changed the settings record: the watchdog takes the new interval; `save` writes
    /// tallowick.cfg.
    virtual void settingsApplied(bool save) = 0;

    /// Where page template lookups log what they did not find.
    TemplateMisses& templateMisses() { return m_templateMisses; }

private:
    TemplateMisses m_templateMisses{*this};
};
