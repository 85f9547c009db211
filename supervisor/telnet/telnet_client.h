// Servers on a Linux host: a telnet login, then a queue of start, stop and check commands.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include "supervisor/log/repeated_warnings.h"
#include "supervisor/telnet/remote_record.h"

class LogSink;
struct SettingsRecord;

class TelnetClient : public QObject {
    Q_OBJECT
public:
    /// Where the login and the current command stand.
    enum State : int {
        NotLoggedIn = 0,
        LoginPrompt = 1,
        UserSent = 2,
        PasswordPrompt = 3,
        PasswordSent = 4,
        Idle = 5,
        StartSent = 6,
        KillSent = 7,
        CheckSent = 8,
        CdSent = 9,
        ResumeCheckSent = 10,
        StartTimeSent = 11,
        CommandDone = 100,
    };

    static constexpr int kTickMs = 1000;
    static constexpr int kQueueSlots = 51;
    static constexpr int kDefaultPort = 23;
    /// A login step (connect, user name, password) without the next prompt within this drops the
    /// connection.
    static constexpr int kLoginStepMs = 15000;
    /// A command's answer is waited for this long past its step time, which is its start + 5 s.
    static constexpr int kCommandStepMs = 5000;
    /// A dropped connection with commands still queued is opened again after this.
    static constexpr int kRetryMs = 5000;
    /// Received bytes handled per socket event before other events get their turn.
    static constexpr qint64 kReadChunk = 1024;
    static constexpr int kChunksPerEvent = 64;
    /// How long a launch waits for the host to say whether the recorded server still runs.
    static constexpr int kResumeWaitMs = 30000;
    /// Option answers are not queued past this: a server that floods requests gets no more.
    static constexpr qint64 kMaxAnswerBacklog = 65536;

    /// `settings` gives LXServerIP ("host" or "host:port"), TelnetUsername and Telnetpassword.
    /// `remoteStartFailed` runs when the host reports that the folder or the program is missing.
    TelnetClient(LogSink& log, const SettingsRecord& settings, std::function<void()> remoteStartFailed,
                 QObject* parent = nullptr);
    ~TelnetClient() override;

    /// Opens the connection to the Linux host unless one is open or on its way; the login follows
    /// the prompts. The arguments are not used: the settings are. Returns 0.
    int logIn(const QString& user, const QString& password);
    /// Queues "STOP" and the command of an "LX:" launch line unless that command is already the
    /// last one queued, and logs in when no connection is open. While no process is known, a
    /// server recorded in the record folder for this host and login is looked at first: when the
    /// host still runs it (same pid, same start time) it is taken over, and started no second
    /// time if it runs the same command. Returns 0.
    int startRemote(const QString& launchLine);
    /// Puts a command ("STOP", "CHECK" or a Linux command line) into the first empty slot. A
    /// "CHECK" already queued is not queued again; a full queue drops the command and says so.
    void queueCommand(const QString& command);
    /// Removes slot 0; the later commands move down one slot.
    void finishCommand();
    /// The command in the last filled slot, empty when none.
    QString lastQueuedCommand() const;

    /// The telnet socket has data.
    void onSocketReadable();
    /// Every second during the login: the next login step and its time-out.
    void advanceLogin();
    /// Every second once logged in: the command time-out, then the command queue.
    void advanceQueue();
    /// Drops the connection (shut-down). The queue and the process id stay.
    void closeConnection();

    /// Takes over a server already running on the Linux host (an update's hand-over): its checks
    /// and its stop go to `pid`. Its record is kept: from `startTime` when given, else from the
    /// record folder, else asked of the host at the next login.
    void resumeProcess(const QString& pid, const QString& startTime = QString(), const QString& launchLine = QString());
    /// The folder (the instance folder) whose REMOTE.START records the server on the host; it
    /// must outlive the client. Without one nothing is recorded.
    void keepRecordsIn(const QString& folder) { m_recordFolder = &folder; }
    /// Process id of the server on the Linux host; empty when none is known to run.
    QString processId() const { return m_pid; }
    /// When that process started, as the host tells it; empty when not known.
    QString processStartTime() const { return m_startTime; }
    /// The host is still to say whether the recorded server runs, and is being reached.
    bool resumeUnderWay() const;
    /// The last launch took over the recorded server and has nothing left to start.
    bool tookOverRecorded() const { return m_tookOver && !startPending(); }
    /// A start command is queued or being worked on.
    bool startPending() const;
    /// A "STOP" is queued or being worked on.
    bool stopPending() const { return m_queue.contains(QStringLiteral("STOP")); }
    /// The last connection attempt failed before the login (refused, unreachable, bad address).
    bool unreachable() const { return m_unreachable; }
    bool connected() const { return m_socket != nullptr; }
    int state() const { return m_state; }
    QStringList queue() const { return m_queue; }
    QByteArray buffer() const { return m_buffer; }

    /// Test seam: the monotonic milliseconds the time-outs are counted on.
    void setMonotonicClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

    QTimer loginTimer;
    QTimer commandTimer;

private:
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void handleLoginPrompts();
    void startCommand();
    void send(const QString& line);
    void drop();
    void dropAfter(const QString& reason);
    void startFailed(const QString& entry);
    void resumeIfSame(const QString& startTime);
    void recordProcess(const QString& startTime);
    void forgetProcess();
    QString recordFolder() const { return m_recordFolder ? *m_recordFolder : QString(); }
    QString peer() const;
    qint64 now() const { return m_nowMs(); }

    LogSink& m_log;
    const SettingsRecord& m_settings;
    std::function<void()> m_remoteStartFailed;
    std::function<qint64()> m_nowMs;

    QPointer<QTcpSocket> m_socket;
    QString m_host;
    int m_port = kDefaultPort;
    int m_state = NotLoggedIn;
    QByteArray m_buffer;
    // A telnet command cut off at the end of a read, put before the next one.
    QByteArray m_pending;
    qint64 m_lastReceivedMs = 0;
    qint64 m_stepMs = 0;
    qint64 m_droppedMs = 0;
    bool m_readQueued = false;
    QStringList m_queue;
    QString m_pid;
    QString m_startTime;
    // The command that started m_pid, for its record.
    QString m_startedCommand;
    const QString* m_recordFolder = nullptr;
    // The recorded server the queued resume looks at.
    std::optional<RemoteRecord> m_resumeCandidate;
    bool m_tookOver = false;
    bool m_unreachable = false;
    // Connection and login problems: each written once, counted until a login works.
    RepeatedWarnings m_loginWarnings{m_log};
};
