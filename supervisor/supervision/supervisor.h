// The supervisor engine: one instance folder, one server, driven by timers and events.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include "common/settings/settings_file.h"
#include "common/settings/settings_record.h"
#include "platform/error_report.h"
#include "platform/logging_prompter.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "supervisor/config/options.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/query/port_discovery.h"
#include "supervisor/query/query_sockets.h"
#include "supervisor/query/query_target.h"
#include "supervisor/log/event_log.h"
#include "supervisor/mail/mail_notifier.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/telnet/telnet_client.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/folder_listing.h"

class Clock;
class EventWait;
class FolderWatch;
class InstanceLocks;
class OwnProcess;
class Prompter;
class RegistryStore;
class WebControl;
class ScheduleLink;

/// The operating-system services the engine runs on; real ones in the program, fakes in tests.
struct SupervisorPlatform {
    Clock& clock;
    EventWait& wait;
    RegistryStore& registry;
    InstanceLocks& instances;
    OwnProcess& self;
    ProcessLauncher& processes;
    Desktop& desktop;
    // Lets the control-file check sleep while the instance folder holds none; without it the
    // check runs every 2 s.
    FolderWatch* folderWatch = nullptr;
};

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
    /// The three tear-down steps; none of them cancels the close.
    void Form_QueryUnload(int& cancel, int UnloadMode);
    void Form_Unload(int& cancel);
    void Form_Terminate();

    /// The window's close box, SIGTERM and SIGINT: tear down in order and end the program.
    void closeFromWindow();
    /// The control file and the exit dialog: the same, as an ordered close.
    void closeOrdered();
    /// True once the program has ended; long waits give up then.
    bool ended() const { return m_ended; }

    /// Waits `x` seconds with events running, in steps of at most 20 seconds; `x` becomes 0.
    void Sleep(int& x);

    // Timer handlers.
    void runCycle();
    void onRuntimeMinute();
    void refreshTray();

    SupervisorState& state() { return m_state; }
    EventLog& log() { return m_log; }
    ErrorReport& errors() { return m_errors; }
    Prompter& prompter() { return *m_prompter; }
    SettingsRecord& settings() { return m_settings; }
    SettingsFile& settingsFile() { return m_settingsFile; }

    QString instanceFolder() const { return m_instanceFolder; }
    QString programFolder() const { return m_programFolder; }

    // Public state of the main window.
    bool restartsHeld = false;
    bool restartsOffByOption = false;
    qint32 restartCount = 0;
    qint32 restartsToday = 0;
    /// Loop-crash rule: 0 free, else 1 + whole minutes since the crash.
    std::vector<qint16> crashTimes;

    /// Set by the exit dialog's No: shut-down leaves the server running.
    bool leaveRunning = false;
    /// Slot of a pending self-update hand-over; while not 0, shut-down leaves the server running.
    quint8 updateSlot = 0;
    /// Option state of the command line.
    QString registryAutosaveName;
    bool wwwconfigAutosave = false;
    bool dumpMode = false;
    bool noSchedule = false;

    /// Settings of wwwconfig.cfg, reloaded with it.
    RemoteAccess remoteAccess;
    WwwConfig& wwwConfig() { return m_www; }

    /// Copy of the launch line taken at the last successful launch.
    QString launchedCommandLine;
    /// A command line waiting to replace the current one at the next restart, and its status text.
    QString pendingCommandLine;
    QString pendingStatusText;
    /// The folder enterServerFolder last made current, with a trailing slash.
    QString serverFolder;

    /// Sets a keyword's value in the server command line (every occurrence; absent ones stay absent).
    void setKeyword(const QString& CommandKeyword, const QString& CommandValue);
    /// The word after FindValue and Spacer in the launched command line.
    QString argumentAfter(const QString& FindValue, const QString& Spacer) const;
    /// Makes the server's folder current before a launch.
    void enterServerFolder();
    /// Page keywords of the web page, replaced as user 0 (wwwconfig.cfg values, command lines).
    QString ReplaceKeywords(const QString& text);

    /// Starts the server (every start goes through here).
    void launchServer();
    /// Starts the launch line once, without supervision.
    void runUnsupervised();
    /// Stops the server (every stop goes through here).
    void stopServer();
    /// Puts the server on the configured processors.
    void applyAffinity();
    /// Deletes everything below a folder (empty: the server folder), refusing folders that hold
    /// the instance or the user's home; false when refused.
    bool wipeServerFolder(const QString& Mypath);
    /// Asks the server's windows to close, one after the other.
    void closeWindowsOf(qint64 ProcessId);
    /// Asks the first window whose title holds `title` to close.
    void closeWindowTitled(const QString& title);
    WindowId windowOfProcess(qint64 ProcessId);
    WindowId windowTitled(const QString& strAppTitle);

    /// The running (or last) server; null before the first launch.
    ServerProcess* server() const { return m_server.get(); }
    /// Process id of the last server, 0 before the first launch.
    qint64 serverPid = 0;
    /// Text; not empty while the server runs on a Linux host over telnet.
    QString linuxPid() const { return m_telnet.processId(); }
    /// The server runs on a Linux host, or its start there is under way.
    bool linuxMode() const { return !linuxPid().isEmpty() || m_telnet.startPending(); }
    /// Watchdog counters, reset by every launch.
    int tickCount = 0;
    int frozenCount = 0;
    int forcedRestartMins = 0;
    int unansweredQueries = 0;
    int replyCount = 0;
    /// The real launch line while the pre-run command runs in its place.
    QString heldBackCommandLine;
    /// Processor masks: all present, and the one last applied.
    quint32 systemMask = 0;
    quint32 processMask = 0;
    QString lblStillRunning;
    bool lblStillRunningVisible = true;

    // Watchdog.
    /// Menu "Start": launch, then allow restarts again.
    void requestStart();
    /// Menu "Stop": watchdog off, no restarts, stop.
    void requestStop();
    /// The crash-time list: "ADD", "CLEAR", "UPDATE" or "" (count only). -1 when LoopMins is 0.
    int LoopCrashing(const QString& DoCmd);
    /// Consecutive cycles with an error window of the server, 0 to 200.
    int serverDialogCycles = 0;
    /// Query state read by the watchdog (filled by the query step).
    int queryKind = 0;
    int queryFailureStage = 0;
    /// Exit code and wait result of the last liveness check (for the dump summary).
    int lastExitCode = 0;
    int lastWaitResult = 0;
    /// What the watchdog hands to the mail notifier after a restart.
    using MailNotice = ::MailNotice;
    /// The next cycle runs as soon as the server ends instead of at the end of the interval.
    bool fastCrashDetection = true;

    // Game-server query.
    /// Host, port and kind of the status query, worked out from the launched command line.
    QueryTarget queryTarget;
    /// The query labels live in the state object (`state().queryStatusText()` and the others).
    /// One reply from the query socket: counters, port adoption, map keyword, the two rules.
    void onQueryReply(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    /// Every 150 ms during a port search: the next UDP endpoint of the server is asked.
    void probeNextEndpoint();
    /// Builds the table of the server's UDP endpoints for the port search.
    void startPortSearch();
    QTimer portSearchTimer;
    QuerySockets& querySockets() { return m_sockets; }

    // Window scan.
    /// Scans every top-level window: error dialogs, the server's window, the dump lines.
    bool scanWindows();
    /// Brings the server's window forward and presses N in it.
    void answerServerPrompt();
    /// Menu "Process Dump": the next cycle writes one dump line per window.
    void requestProcessDump();
    /// Running supervisors on this host, this one included.
    int instanceCount();
    bool serverDialogSeen = false;
    WindowId dialogToClose = 0;
    WindowId serverWindow = 0;
    QString serverWindowTitle;
    /// 0 none, 1 from the menu, 2 from the web page.
    quint8 dumpRequest = 0;
    /// Appends the dump summary line and, for a menu request, shows the completion box.
    void writeDumpSummary();

    // Control files and disable mode.
    /// Every 2 s: show/stop/start/shutdown/disable control files.
    void checkControlFiles();
    void toggleDisableFile();
    /// Menu "Exit Tallowick": asks, then closes like shutdown.cmd.
    void confirmExit();
    /// Rewrites PROCESS.PID on every status change.
    void publishServerPid();
    /// 0 normal, 255 disabled.
    quint8 disableMode = 0;
    /// Caption of the disable menu entry.
    QString disableMenuCaption = QStringLiteral("Disable Tallowick");
    /// Tray pictures in use: the normal or the disabled pair.
    QString trayRunningPicture = QStringLiteral("TrayRunning");
    QString trayStoppedPicture = QStringLiteral("TrayStopped");
    /// While the port search runs, control files wait.
    bool portSearchBusy = false;

    /// Remote-control status shown on the web page.
    QString remoteStatusText;
    int remoteStatusNumber = 0;

    // Restarts and processes.
    /// Consecutive cycles with an error dialog of another program; kept apart from the server's
    /// own level, so a stubborn foreign box never decides what the server's boxes get.
    int foreignDialogCycles = 0;
    bool foreignDialogSeen = false;
    /// True while a launch, the start-up delay or a crash handling (its restart delay) is under way:
    /// a start requested then is no second launch.
    bool startUnderWay() const { return m_launching > 0 || m_startupDelay || m_restartPending; }
    /// True after a start failed: the watchdog tries again once per interval.
    bool retryingStart() const { return m_retryStart; }

    QTimer controlFileTimer;
    QTimer cycleTimer;
    QTimer runtimeLimitTimer;
    QTimer trayTimer;
    /// False without a window: nothing draws the tray icon, and its timer would only wake the program.
    bool showsTray = true;

    // Mail notices (supervisor/mail): the notifier owns its dialogue, socket and timers.
    MailNotifier& mail() { return m_mail; }

    // Servers on a Linux host (supervisor/telnet): the client owns its connection, timers and queue.
    TelnetClient& telnet() { return m_telnet; }
    /// Longest wait at shut-down for the server on a Linux host to be stopped.
    static constexpr int kTelnetStopAtExitMs = 20000;

    // Web control.
    /// The web server's state label ("Webserver not running", "Webserver running on port: ...").
    QString webServerStatus() const;
    /// The message of the last failed bind, or empty text.
    QString lastWebServerError() const;
    /// The web control, once the web server has been started; null before.
    WebControl* web() const;

    /// schedule.txt, its timer tickTimer, executeCommand and the rotation files.
    Schedule& schedule() { return *m_schedule; }

    // Desktop menus (desktop_menu.cpp): what the main window's menu asks of the engine.
    /// Menu "Window", "Hide" and "Show": the server's own window.
    void hideServerWindow();
    void showServerWindow();
    /// Menu "Update Tallowick": the control panel does the update.
    void explainSelfUpdate();
    /// Menu "Scheduling", "Load Changes".
    void reloadSchedule();

signals:
    /// show.cmd: bring the main window back.
    void showWindowWanted();
    /// The view adds, refreshes or removes the tray icon and closes its dialogs.
    void trayIconWanted(bool present);
    void closeDialogsWanted();
    /// After the tear-down: the program ends.
    void programEnded();

private:
    void runTearDown(int UnloadMode);
    void createCrashTimes(int lastSlot);

    // Routines whose subsystems are not built yet; each does nothing and says so.
    void instanceFolderFromSlot();
    void reload();
    int scheduleEntryCount() const;
    void openSockets(const QString& description);
    void closeSockets();
    void startWebServer();
    void stopWebServer();
    void applyOptions();
    void applyUpdateHandOver(QString& line, const OptionToken& option);
    void onCommandLineChanged();
    int runHooks(const QString& event);
    void startRemote(const QString& line);
    void queueCommand(const QString& command);
    void logIn();
    void runQueryCheck();
    void sendNotice(const MailNotice& notice);
    void onServerExited();
    void restartDelay();
    void watchServerExit();
    bool inspectWindow(const TopLevelWindow& w);
    QString latestMissedCommand();
    QString restartCommand();
    void executeCommand(const QString& command);
    void closeMail();
    void closeRemoteHost();

    SupervisorPlatform m_platform;
    StartupInfo m_startup;
    SupervisorState m_state;
    EventLog m_log;
    std::unique_ptr<LoggingPrompter> m_headlessPrompter;
    Prompter* m_prompter;
    StandardErrorReport m_errors;
    SettingsRecord m_settings;
    SettingsFile m_settingsFile;
    WwwConfig m_www;

    QString m_instanceFolder;
    QString m_programFolder;
    QString m_pidFileFolder;
    QString m_commandLine;
    std::unique_ptr<ServerProcess> m_server;
    int m_launching = 0;
    bool m_priorityWarned = false;
    bool m_affinityWarned = false;
    // Logs a refused priority or affinity change once per launch. A server that has just
    // ended is no refusal: the liveness check deals with it.
    void warnRefusedOnce(bool& warned, const QString& entry, int err);
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    QuerySockets m_sockets;
    PortSearchWalk m_netScan;
    bool m_challengeAnswered = false;
    bool m_inCycle = false;
    bool m_windowModeApplied = false;
    bool m_closing = false;
    bool m_ended = false;

    // Window scan (window_scan.cpp): a dump line failed in the current scan, so the failure is
    // reported once per scan and the remaining lines are not tried.
    bool m_dumpFailed = false;

    // Idle cost: what was last applied to the server, so each is applied again only when it
    // changes; our own right to raise priorities, read once per launch.
    std::optional<PriorityClass> m_appliedPriority;
    bool m_canRaisePriority = false;

    // Restarts and processes (launch.cpp, stop.cpp, watchdog.cpp).
    /// SIGTERM to the tree, the grace with events running, then SIGKILL for what is left.
    void endServerTree(ServerProcess& server);
    /// Takes over the server recorded in PROCESS.START when it is still that very process.
    bool adoptRecordedServer();
    void writeLaunchRecord();
    void removeLaunchRecord();
    /// "Server ended: ..." for the server that has just ended; empty when nothing is known.
    QString serverEndText() const;
    bool m_stopping = false;        // a stop waits out its grace
    bool m_hurryStop = false;       // a second stop came meanwhile: no more waiting
    bool m_startupDelay = false;
    bool m_restartPending = false;  // crash handling, from the stopped state to the relaunch
    bool m_mayAdopt = false;        // the first launch of this run may adopt a recorded server
    bool m_serverAdopted = false;   // the server is not our child: no exit status
    bool m_retryStart = false;
    QString m_lastStartFailure;     // each cause of a failing start is logged once
    QString m_lastPathError;
    QElapsedTimer m_launchClock;    // since the last launch
    qint64 m_serverRanMs = -1;      // how long the server ran, once its end was seen

    // Control files (control_files.cpp): a check whose stop or launch runs events must not start
    // a second check inside it; a control file that cannot be deleted is announced once, one bit
    // per file, until it has gone.
    bool m_checkingControlFiles = false;
    quint8 m_undeletableAnnounced = 0;
    FolderListing m_controlFolder;
    // With a folder watch, the 2 s check stops while the folder holds no control file, and a
    // change in the folder starts it again: an idle supervisor sleeps instead of polling.
    void watchControlFolder();
    void sleepControlChecksIfIdle(const QString& folder);
    // PROCESS.PID as last written, so an unchanged id is not written again.
    QByteArray m_writtenProcessPid;
    QString m_writtenProcessPidPath;

    // Mail notices (mail_notice.cpp).
    MailNotifier m_mail{m_log, m_platform.clock};

    // Web control (web_link.cpp): the engine as the web server sees it, made at the first start.
    class WebLink;
    std::unique_ptr<WebLink> m_web;
    WebLink& webLink();
    /// Writes the dump request line to tkdump.txt; the next cycle takes the dump.
    void requestDump(const QString& entry, quint8 request);

    // Schedule and commands (schedule_link.cpp): the engine as the schedule sees it, and the
    // schedule itself.
    friend class ScheduleLink;
    void checkSelfUpdate();
    bool webServerRunning() const;
    std::unique_ptr<ScheduleLink> m_scheduleLink;
    std::unique_ptr<Schedule> m_schedule;

    // Linux hosts (telnet_link.cpp): the telnet client owns its connection, timers and queue; a
    // start the host refuses ends the restarts.
    TelnetClient m_telnet{m_log, m_settings, [this] { restartsHeld = true; }};
    // Files (control_files.cpp, startup.cpp): a folder named like a control file is announced
    // once, one bit per name, until it has gone.
    quint8 m_folderAnnounced = 0;
    // Update of the supervisor program (self_update.cpp): a missing hand-over counter is said once.
    bool m_updateCounterAnnounced = false;
};
