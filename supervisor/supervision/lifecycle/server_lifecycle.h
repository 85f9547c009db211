// The server's life: launch (or take over a server left running), stop with its grace, what
// happens when it ends, and the leftovers of its tree.
#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QString>

#include "platform/process.h"

struct EngineContext;
class HandOver;
struct HandOverRecord;
class MailLink;
class PidFiles;
class QueryCheck;
class ResourceLimits;
class RestartPacer;
class Schedule;
class ServerCommandLine;
class TelnetClient;
class Watchdog;
class WindowCheck;

/// An update tool or a reinstall copy: a line that ends when its work is done.
bool isOneShotTool(const QString& line);

/// The parts a lifecycle drives or asks.
struct LifecycleParts {
    PidFiles& pidFiles;
    ResourceLimits& limits;
    RestartPacer& pacer;
    ServerCommandLine& commandLine;
    Watchdog& watchdog;
    WindowCheck& windows;
    QueryCheck& query;
    TelnetClient& telnet;
    Schedule& schedule;
    HandOver& handOver;
    MailLink& mail;
};

class ServerLifecycle {
public:
    /// Longest wait at shut-down for the server on a Linux host to be stopped.
    static constexpr int kRemoteStopAtExitMs = 20000;

    ServerLifecycle(const EngineContext& context, const LifecycleParts& parts) : m_context(context), m_parts(parts) {}

    /// Every start of the server goes through here: hooks, reinstall, lock files, pre-run, spawn,
    /// the launch record and the timers.
    void launchServer();
    /// Every stop: the tree with its grace, the window scan, the status, the hooks.
    void stopServer();
    /// A stop waiting out its grace kills the server now; nothing when no stop waits.
    void hurryStop();
    /// A start asked for (menu, web, schedule, control file): no second launch while one is
    /// under way; restarts are allowed again.
    void requestStart();
    /// A stop asked for: no more checks, no restart.
    void requestStop();
    /// The server has ended: clean up, apply the loop-crash rule, wait the delay, start again.
    void onServerExited();
    /// Runs the launch line once, without supervision.
    void runUnsupervised();
    /// Makes the server's folder current before a launch.
    void enterServerFolder();
    /// Deletes everything below a folder (empty: the server folder), refusing folders that hold
    /// the instance, the program or the user's home; false when refused.
    bool wipeServerFolder(const QString& folder = QString());
    /// The restart delay of the settings, with events running; false when a stop (or the end of
    /// the program) came meanwhile.
    bool waitRestartDelay();
    /// The restart delay before a scheduled start: a stop, disable or shut-down meanwhile cancels
    /// the start as it cancels a restart after a crash. True when the start may go ahead.
    bool waitBeforeScheduledStart();
    /// A one-shot line is about to run in place of the server: its folder comes back with it.
    void keepFolderForQueuedLine();
    /// The first launch of this run may take over a server a killed supervisor left running.
    void allowAdoption(bool on) { m_mayAdopt = on; }
    /// While the start-up delay runs, a start asked for is no second launch.
    void setStartupDelay(bool on) { m_startupDelay = on; }
    /// Puts a running local server on the configured processors (when they changed).
    void applyAffinity();
    /// At shut-down: waits (up to 20 s) for the stop on the Linux host, then closes the link.
    void closeRemoteHost();

    ServerProcess* server() const { return m_server.get(); }
    /// Process id of the last server, 0 before the first launch.
    qint64 pid() const { return m_pid; }
    /// The folder enterServerFolder last made current, with a trailing slash.
    QString serverFolder() const { return m_serverFolder; }
    /// Text; not empty while the server runs on a Linux host over telnet.
    QString remotePid() const;
    /// The server runs on a Linux host, or its start there is under way.
    bool remote() const;
    /// A launch, the start-up delay or a crash handling (its restart delay) is under way.
    bool startUnderWay() const { return m_launching > 0 || m_startupDelay || m_restartPending; }
    bool launching() const { return m_launching > 0; }
    bool stopping() const { return m_stopping; }
    bool restartPending() const { return m_restartPending; }
    /// The last start failed: the watchdog tries again once per interval.
    bool retryingStart() const { return m_retryStart; }
    /// Milliseconds since the last launch; -1 before the first.
    qint64 uptimeMs() const { return m_launchClock.isValid() ? m_launchClock.elapsed() : -1; }
    /// The exit notifier saw the server end now.
    void exitSeen() { m_serverRanMs = m_launchClock.elapsed(); }
    /// The watchdog's liveness check saw the server end.
    void endSeen();
    qint64 ranMs() const { return m_serverRanMs; }
    /// "Server ended: ..." for the server that has just ended, once per server.
    void logServerEnd();

private:
    /// SIGTERM to the tree, the grace with events running, then SIGKILL for what is left.
    void endServerTree(ServerProcess& server);
    /// Takes over the server recorded in PROCESS.START when it is still that very process.
    bool adoptRecordedServer();
    void recordLaunch(const QString& line);
    /// The tree mark of a server handed over by a self-update.
    QString recordedTreeMark(const HandOverRecord& handedOver) const;
    /// Starts the line on this host; false (and the retry armed) when it fails.
    bool spawnLocal(QString& line, bool lookInServerFolder);
    /// File name of the launched program, for the stop's entry.
    QString serverProgramName() const;
    /// "Server ended: ..." for the server that has just ended; empty when nothing is known.
    QString endText() const;
    /// How the server ended: "exit code 0", "killed by signal 9 (SIGKILL)", ...
    QString exitText() const;
    /// What ended was meant to end: the pre-run command, a one-shot line, an update tool.
    bool plannedRunEnded() const;
    /// "Finished: <line>, exit code N" for such an end.
    QString finishedText() const;
    void restoreFolderOfQueuedLine();
    void relaunchAfterExit();

    const EngineContext& m_context;
    LifecycleParts m_parts;
    std::unique_ptr<ServerProcess> m_server;
    qint64 m_pid = 0;
    QString m_serverFolder;
    // The real launch line while the pre-run command runs in its place.
    QString m_lineAfterPreRun;
    // The working folder the server had when a one-shot line took its place.
    QString m_folderOfQueuedLine;
    quint64 m_stopsGiven = 0;       // every stop, so a wait can tell that one came meanwhile
    int m_launching = 0;
    bool m_stopping = false;        // a stop waits out its grace
    bool m_hurryStop = false;       // a second stop came meanwhile: no more waiting
    bool m_startupDelay = false;
    bool m_restartPending = false;  // from the server's end to the relaunch
    bool m_mayAdopt = false;
    bool m_adopted = false;         // the server is not our child: no exit status
    bool m_retryStart = false;
    QString m_adoptedLine;          // the line a server taken over from PROCESS.START runs with
    QString m_lastStartFailure;     // each cause of a failing start is logged once
    QString m_lastPathError;
    QElapsedTimer m_launchClock;
    qint64 m_serverRanMs = -1;      // how long the server ran, once its end was seen
    bool m_endLogged = false;       // its "Server ended" entry is written
};
