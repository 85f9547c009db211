// The supervisor engine: one instance folder, one server. The coordinator owns the parts of
// supervision, wires them, and runs start-up and shut-down.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "supervisor/supervision/engine_context.h"

class ControlFiles;
class DesktopLink;
class ErrorReport;
class EventLog;
class HandOver;
class MailNotifier;
class QueryCheck;
class ResourceLimits;
class RestartPacer;
class Schedule;
class ScheduleLink;
class ServerCommandLine;
class ServerLifecycle;
class SettingsFile;
class TelnetClient;
class Watchdog;
class WebLink;
class WindowCheck;
class WwwConfig;

/// What the process was started with.
struct StartupInfo {
    QString programFolder;  // folder of the executable
    QString currentFolder;  // working folder at start
    QString commandLine;    // arguments after the program name, joined
};

inline const QString kVersionCaption = QStringLiteral("Tallowick V0.95b");

class Supervisor : public QObject {
    Q_OBJECT
public:
    Supervisor(SupervisorPlatform platform, StartupInfo startup, QObject* parent = nullptr);
    ~Supervisor() override;

    /// Replaces the headless prompter (questions logged, defaults taken) with a desktop one.
    void setPrompter(Prompter* prompter);
    /// Start-up, in its fixed order; ends with the first launch.
    void startUp();
    /// The close box, SIGTERM and SIGINT, shutdown.cmd, the exit dialog and the hand-over: tear
    /// down in order and end the program. A second call while one runs does nothing.
    void shutDown();
    /// Menu "Exit Tallowick": asks, then closes (leaving the server running on "No").
    void confirmExit();
    /// True once the program has ended; long waits give up then.
    bool ended() const { return m_lifetime.ended; }
    /// A minute of run time: the forced restart when RestartMins is reached.
    void onRuntimeMinute();
    /// Waits with events running, in steps of at most 20 s; gives up once the program has ended.
    void waitSeconds(int seconds);
    /// "No" to closing the server too: the shut-down leaves it running.
    bool leavesServerRunning() const { return m_leaveRunning; }

    SupervisorState& state();
    EventLog& log();
    ErrorReport& errors();
    Prompter& prompter() { return *m_prompter; }
    SettingsRecord& settings();
    SettingsFile& settingsFile();
    RemoteAccess& remoteAccess();
    WwwConfig& wwwConfig();
    QString instanceFolder() const { return m_paths.instanceFolder; }
    QString programFolder() const { return m_paths.programFolder; }

    // The parts.
    ServerLifecycle& lifecycle();
    RestartPacer& pacer();
    ResourceLimits& limits();
    Watchdog& watchdog();
    ControlFiles& controlFiles();
    QueryCheck& query();
    WindowCheck& windows();
    ServerCommandLine& commandLine();
    HandOver& handOver();
    WebLink& web();
    ScheduleLink& scheduleLink();
    Schedule& schedule();
    TelnetClient& telnet();
    MailNotifier& mail();
    DesktopLink& desktop();

signals:
    /// After the tear-down: the program ends.
    void programEnded();

private:
    struct Records;
    struct Parts;

    void wireParts();
    /// The / options before the server command line (/L1, /P3, /FR, /SLEEP, /UPTK ...).
    void applyOptions();
    /// /TK<n>: the instance folder is the one the autorun slot names.
    void instanceFolderFromSlot();
    void onRuleBroken(const QString& entry, const QString& statusText, bool restartAfter);

    SupervisorPlatform m_platform;
    StartupInfo m_startup;
    InstancePaths m_paths;
    Lifetime m_lifetime;
    Prompter* m_prompter = nullptr;
    std::unique_ptr<Records> m_records;
    std::unique_ptr<EngineContext> m_context;
    std::unique_ptr<Parts> m_parts;
    QString m_commandLine;     // the supervisor's own arguments, options first
    bool m_leaveRunning = false;
};
