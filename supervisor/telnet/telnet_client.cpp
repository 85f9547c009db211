// The telnet dialogue with a Linux host: login by its prompts, then one command at a time.
#include "supervisor/telnet/telnet_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/settings/settings_record.h"
#include "common/text/byte_text.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/log_sink.h"
#include "supervisor/query/query_sockets.h"
#include "supervisor/telnet/telnet_bytes.h"
#include "supervisor/telnet/telnet_commands.h"

namespace {

const QString kStop = QStringLiteral("STOP");
const QString kCheck = QStringLiteral("CHECK");
// Internal steps: ask whether the recorded server still runs; learn a new server's start time.
const QString kResume = QStringLiteral("RESUME");
const QString kRecord = QStringLiteral("RECORD");
const QByteArray kCrlf = QByteArrayLiteral("\r\n");

/// The line the text ends in, so far.
QByteArrayView lastLine(const QByteArray& text)
{
    const qsizetype cut = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
    return QByteArrayView(text).sliced(cut + 1);
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TelnetClient::TelnetClient(LogSink& log, const SettingsRecord& settings, std::function<void()> remoteStartFailed,
                           QObject* parent)
    : QObject(parent), m_log(log), m_settings(settings), m_remoteStartFailed(std::move(remoteStartFailed)),
      m_nowMs(steadyMs)
{
    loginTimer.setInterval(kTickMs);
    commandTimer.setInterval(kTickMs);
    connect(&loginTimer, &QTimer::timeout, this, &TelnetClient::advanceLogin);
    connect(&commandTimer, &QTimer::timeout, this, &TelnetClient::advanceQueue);
}

TelnetClient::~TelnetClient()
{
    drop();
}

int TelnetClient::logIn(const QString& user, const QString& password)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    // A connection on its way to a prompt is left alone until its login step times out.
    if (m_socket && (m_state != NotLoggedIn || now() - m_stepMs <= kLoginStepMs))
        return 0;
    drop();
    m_buffer.clear();
    m_pending.clear();
    const ServerAddress address = parseServerAddress(m_settings.linuxHost, kDefaultPort, QStringLiteral("Linux host"));
    m_host = address.host;
    m_port = address.port;
    if (!address.error.isEmpty()) {
        m_unreachable = true;
        m_loginWarnings.append(QStringLiteral("Telnet: ") + address.error);
        m_droppedMs = now();
        return 0;
    }
    auto* socket = new QTcpSocket(this);
    // Bounded, so a flood waits in the kernel instead of in memory.
    socket->setReadBufferSize(kReadChunk * kChunksPerEvent);
    connect(socket, &QIODevice::readyRead, this, &TelnetClient::onSocketReadable);
    connect(socket, &QAbstractSocket::disconnected, this, &TelnetClient::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &TelnetClient::onSocketError);
    m_socket = socket;
    m_unreachable = false;
    m_state = NotLoggedIn;
    m_stepMs = now();
    socket->connectToHost(m_host, static_cast<quint16>(m_port));
    commandTimer.stop();
    loginTimer.start();
    return 0;
}

int TelnetClient::startRemote(const QString& launchLine)
{
    // Queued whatever the state: the queue puts it after the command in progress.
    const QString command = launchLine.mid(3);
    if (command != lastQueuedCommand()) {
        m_tookOver = false;
        if (m_pid.isEmpty() && !m_queue.contains(kResume)) {
            const std::optional<RemoteRecord> record = readRemoteRecord(recordFolder());
            if (record && record->of(m_settings.linuxHost, m_settings.telnetUser)) {
                m_resumeCandidate = record;
                queueCommand(kResume);
            }
        }
        queueCommand(kStop);
        queueCommand(command);
    }
    if (!m_socket)
        logIn(m_settings.telnetUser, m_settings.telnetPassword);
    return 0;
}

void TelnetClient::queueCommand(const QString& command)
{
    if (command == kCheck && m_queue.contains(kCheck))
        return;
    if (m_queue.size() >= kQueueSlots) {
        m_log.append(QStringLiteral("Linux: command queue full, ") + maskSecrets(command) + QStringLiteral(" dropped"));
        return;
    }
    m_queue.append(command);
    // A stop must reach the host even while the watchdog, which logs in every cycle, is off.
    if (!m_socket && !loginTimer.isActive())
        loginTimer.start();
}

void TelnetClient::finishCommand()
{
    if (!m_queue.isEmpty())
        m_queue.removeFirst();
}

QString TelnetClient::lastQueuedCommand() const
{
    return m_queue.isEmpty() ? QString() : m_queue.last();
}

bool TelnetClient::startPending() const
{
    // A resume ends in a start unless the server is still there.
    for (const QString& command : m_queue)
        if (command != kStop && command != kCheck && command != kRecord)
            return true;
    return false;
}

bool TelnetClient::resumeUnderWay() const
{
    return m_queue.contains(kResume) && !m_unreachable && m_loginWarnings.quiet();
}

void TelnetClient::resumeProcess(const QString& pid, const QString& startTime, const QString& launchLine)
{
    m_pid = pid;
    m_startTime = checkedStartTime(startTime);
    m_startedCommand = launchLine.mid(3);
    const std::optional<RemoteRecord> record = readRemoteRecord(recordFolder());
    if (m_startTime.isEmpty() && record && record->pid == pid && record->of(m_settings.linuxHost, m_settings.telnetUser)) {
        m_startTime = record->startTime;
        if (m_startedCommand.isEmpty())
            m_startedCommand = record->command;
    }
    if (!m_startTime.isEmpty())
        recordProcess(m_startTime);
    else
        queueCommand(kRecord);
}

void TelnetClient::onSocketReadable()
{
    m_readQueued = false;
    for (int n = 0; n < kChunksPerEvent && m_socket && m_socket->bytesAvailable() > 0; ++n) {
        m_lastReceivedMs = now();
        const QByteArray data = m_pending + m_socket->read(kReadChunk);
        const TelnetInput in = readTelnetInput(data);
        m_pending = data.mid(in.consumed);
        if (!in.answers.isEmpty() && m_socket->bytesToWrite() < kMaxAnswerBacklog)
            sendBytes(m_socket, in.answers);
        appendReceived(m_buffer, in.text);
        if (loginTimer.isActive())
            handleLoginPrompts();
    }
    // What is left is read after the other events have had their turn.
    if (m_socket && m_socket->bytesAvailable() > 0 && !m_readQueued) {
        m_readQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (m_readQueued)
                onSocketReadable();
        });
    }
}

void TelnetClient::handleLoginPrompts()
{
    if (m_state == PasswordSent && m_buffer.contains("Login incorrect")) {
        const QString reason = QStringLiteral("Telnet: ") + peer() + QStringLiteral(" refused the login of ") + m_settings.telnetUser;
        m_loginWarnings.append(reason);
        dropAfter(QString());
        return;
    }
    // "Last login: ..." that has arrived up to its colon is the greeting, not a prompt; and once
    // the password is sent, a login prompt comes only after "Login incorrect".
    const bool greeting = lastLine(m_buffer).trimmed().startsWith("Last login");
    if (m_state != PasswordSent && !greeting && endsWithPrompt(m_buffer, "ogin:")) {
        m_state = LoginPrompt;
        m_buffer.clear();
    } else if (endsWithPrompt(m_buffer, "assword:")) {
        m_state = PasswordPrompt;
        m_buffer.clear();
    } else if (m_state == PasswordSent && endsWithPrompt(m_buffer, "#")) {
        // A server started from a root shell would run as root.
        dropAfter(QStringLiteral("Telnet: ") + peer() + QStringLiteral(" gave ") + m_settings.telnetUser
                  + QStringLiteral(" a root prompt (#): log in as an ordinary user, the server is not started as root"));
    } else if (endsWithPrompt(m_buffer, "$")) {
        m_state = Idle;
        m_buffer.clear();
        loginTimer.stop();
        commandTimer.start();
        m_loginWarnings.clear();
        m_log.append(QStringLiteral("Telnet: logged in to ") + peer() + QStringLiteral(" as ") + m_settings.telnetUser);
    }
}

void TelnetClient::advanceLogin()
{
    if (!m_socket) {
        // Work is queued and nobody else is logging in: try again after a pause.
        if (m_queue.isEmpty())
            loginTimer.stop();
        else if (now() - m_droppedMs >= kRetryMs)
            logIn(m_settings.telnetUser, m_settings.telnetPassword);
        return;
    }
    if (m_state == LoginPrompt) {
        send(m_settings.telnetUser);
        m_state = UserSent;
        m_stepMs = now();
        // The steps of a login that keeps failing are no news at every try.
        if (m_loginWarnings.quiet())
            m_log.append(QStringLiteral("Telnet username sent"));
        m_buffer.clear();
    }
    if (m_state == PasswordPrompt) {
        send(m_settings.telnetPassword);
        m_state = PasswordSent;
        m_stepMs = now();
        if (m_loginWarnings.quiet())
            m_log.append(QStringLiteral("Telnet password sent"));
        m_buffer.clear();
    }
    if (m_state == NotLoggedIn && m_socket->state() != QAbstractSocket::ConnectedState && now() - m_stepMs > kLoginStepMs) {
        m_unreachable = true;
        dropAfter(QStringLiteral("Telnet: no connection to ") + peer()
                  + QStringLiteral(": the connect did not complete within %1 seconds").arg(kLoginStepMs / 1000));
        return;
    }
    if (m_state < Idle && now() - m_stepMs > kLoginStepMs) {
        const QString step = m_state == NotLoggedIn ? QStringLiteral("login prompt")
                             : m_state == UserSent   ? QStringLiteral("password prompt")
                                                     : QStringLiteral("shell prompt");
        m_loginWarnings.append(QStringLiteral("Telnet: no ") + step + QStringLiteral(" from ") + peer()
                               + QStringLiteral(" within %1 seconds").arg(kLoginStepMs / 1000));
        dropAfter(QString());
    }
}

void TelnetClient::advanceQueue()
{
    if (m_state > Idle && now() > m_stepMs + kCommandStepMs) {
        const QString command = m_queue.isEmpty() ? QString() : m_queue.first();
        const QString what = command == kStop || command == kCheck ? command
                             : command == kResume ? QStringLiteral("the question whether process ")
                                                        + (m_resumeCandidate ? m_resumeCandidate->pid : QString()) + QStringLiteral(" still runs")
                             : command == kRecord ? QStringLiteral("the question when process ") + m_pid + QStringLiteral(" started")
                                                  : QStringLiteral("the start");
        m_log.append(QStringLiteral("Linux: no answer to ") + what
                       + QStringLiteral(" within %1 seconds, the connection is dropped").arg((2 * kCommandStepMs) / 1000));
        drop();
        m_droppedMs = now();
        // The command stays at the head of the queue for the next login.
        loginTimer.start();
        return;
    }
    if (m_state == Idle && !m_queue.isEmpty())
        startCommand();

    if (m_state == CdSent) {
        if (m_buffer.contains("No such file or directory")) {
            startFailed(QStringLiteral("Linux: Directory not found"));
        } else if (endsWithPrompt(m_buffer, "$")) {
            m_state = StartSent;
            m_buffer.clear();
            send(remoteStart(m_queue.first())->startLine);
        }
    }
    if (m_state == StartSent) {
        if (m_buffer.contains("not found")) {
            startFailed(QStringLiteral("Linux: command not found"));
        } else if (const QString pid = jobPid(m_buffer); !pid.isEmpty()) {
            m_pid = pid;
            m_startTime.clear();
            m_startedCommand = m_queue.first();
            m_log.append(QStringLiteral("Linux: process id ") + pid);
            // The start is done: a time-out from here on must not start it again, only ask again.
            m_queue.first() = kRecord;
            m_state = StartTimeSent;
            m_buffer.clear();
            m_stepMs = now() / 1000 * 1000 + kCommandStepMs;
            // bash hangs up its jobs when its login ends: the server must outlive the connection
            // (a supervisor killed or updated), so it is taken off the job list first.
            send(QStringLiteral("disown -h ") + pid + QStringLiteral(" 2>/dev/null; ") + startTimeLine(pid));
        }
    }
    if (m_state == StartTimeSent) {
        if (const std::optional<QString> start = startTimeAnswer(m_buffer, m_pid)) {
            if (start->isEmpty())
                m_log.append(QStringLiteral("Linux: the host gave no start time for process ") + m_pid
                             + QStringLiteral(": a supervisor started again cannot take it over"));
            else
                recordProcess(*start);
            m_state = CommandDone;
            m_buffer.clear();
        }
    }
    if (m_state == ResumeCheckSent && m_resumeCandidate) {
        if (const std::optional<QString> start = startTimeAnswer(m_buffer, m_resumeCandidate->pid))
            resumeIfSame(*start);
    }
    if (m_state == KillSent) {
        if (m_buffer.contains(" Terminated") || m_buffer.contains("No such process")
            || m_buffer.contains(answerMarker("KILLED", m_pid)) || m_buffer.contains(answerMarker("GONE", m_pid))) {
            forgetProcess();
            m_state = CommandDone;
            m_buffer.clear();
        }
    }
    if (m_state == CheckSent) {
        if (m_buffer.contains(answerMarker("ALIVE", m_pid))) {
            m_state = CommandDone;
            m_buffer.clear();
        } else if (m_buffer.contains(answerMarker("GONE", m_pid)) || endsWithPrompt(m_buffer, "$")) {
            m_log.append(QStringLiteral("Linux: process ") + m_pid + QStringLiteral(" no longer runs"));
            forgetProcess();
            m_state = CommandDone;
        }
    }
    if (m_state == CommandDone) {
        finishCommand();
        m_state = Idle;
    }
}

void TelnetClient::startCommand()
{
    const QString command = m_queue.first();
    m_state = CdSent;
    m_buffer.clear();
    m_stepMs = now() / 1000 * 1000 + kCommandStepMs;
    if (command == kResume || command == kRecord) {
        const QString pid = command == kRecord ? m_pid : m_resumeCandidate && m_pid.isEmpty() ? m_resumeCandidate->pid : QString();
        if (pid.isEmpty()) {
            m_state = CommandDone;
        } else {
            send(startTimeLine(pid));
            m_state = command == kRecord ? StartTimeSent : ResumeCheckSent;
        }
        return;
    }
    if (command == kStop || command == kCheck) {
        // Nothing to stop or check while no process id is known.
        if (m_pid.isEmpty()) {
            m_state = CommandDone;
        } else {
            send(command == kStop ? killLine(m_pid) : checkLine(m_pid));
            m_state = command == kStop ? KillSent : CheckSent;
        }
        return;
    }
    const std::optional<RemoteStart> start = remoteStart(command);
    if (!start) {
        startFailed(QStringLiteral("Linux: no program in the command line ") + maskSecrets(command));
    } else if (!start->cdLine.isEmpty()) {
        send(start->cdLine);
    } else {
        m_state = StartSent;
        send(start->startLine);
    }
}

void TelnetClient::resumeIfSame(const QString& startTime)
{
    const RemoteRecord record = *m_resumeCandidate;
    m_resumeCandidate.reset();
    m_state = CommandDone;
    m_buffer.clear();
    if (startTime.isEmpty() || startTime != record.startTime) {
        // Gone, or its pid now names another process: the start behind goes ahead.
        m_log.append(QStringLiteral("Linux: process ") + record.pid + QStringLiteral(" of ") + kRemoteRecordFile
                     + QStringLiteral(" no longer runs"));
        deleteRemoteRecord(recordFolder());
        return;
    }
    m_pid = record.pid;
    m_startTime = record.startTime;
    m_startedCommand = record.command;
    m_log.append(QStringLiteral("Linux: process ") + m_pid + QStringLiteral(" still runs on ") + peer() + QStringLiteral(", taken over"));
    // The same command runs already: its stop and its start are dropped. Another command's stop
    // ends this server before the new one starts.
    if (m_queue.size() >= 3 && m_queue.at(1) == kStop && m_queue.at(2) == record.command) {
        m_queue.remove(1, 2);
        m_tookOver = true;
    }
}

void TelnetClient::recordProcess(const QString& startTime)
{
    m_startTime = startTime;
    const int err = writeRemoteRecord(recordFolder(), {m_settings.linuxHost, m_settings.telnetUser, m_pid, startTime, m_startedCommand});
    if (err != 0)
        m_log.append(QStringLiteral("Cannot write ") + findFile(recordFolder(), kRemoteRecordFile) + QStringLiteral(": ")
                     + QString::fromLocal8Bit(std::strerror(err)));
}

void TelnetClient::forgetProcess()
{
    m_pid.clear();
    m_startTime.clear();
    m_startedCommand.clear();
    deleteRemoteRecord(recordFolder());
}

void TelnetClient::startFailed(const QString& entry)
{
    m_log.append(entry);
    if (m_remoteStartFailed)
        m_remoteStartFailed();
    m_state = CommandDone;
}

void TelnetClient::send(const QString& line)
{
    // Byte 255 would be read as a telnet command; UTF-8 never holds it.
    sendBytes(m_socket, bytesFromText(line) + kCrlf);
}

void TelnetClient::closeConnection()
{
    drop();
    loginTimer.stop();
}

void TelnetClient::onDisconnected()
{
    if (!m_socket)
        return;
    const bool duringLogin = m_state < Idle;
    const QString entry = QStringLiteral("Telnet: ") + peer() + QStringLiteral(" closed the connection");
    if (duringLogin)
        m_loginWarnings.append(entry + QStringLiteral(" during the login"));
    else
        m_log.append(entry);
    drop();
    m_droppedMs = now();
    if (!m_queue.isEmpty())
        loginTimer.start();
}

void TelnetClient::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket || error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (m_state < Idle)
        m_unreachable = true;
    m_loginWarnings.append(QStringLiteral("Telnet: no connection to ") + peer() + QStringLiteral(": ") + m_socket->errorString());
    drop();
    m_droppedMs = now();
    if (!m_queue.isEmpty())
        loginTimer.start();
}

void TelnetClient::dropAfter(const QString& reason)
{
    if (!reason.isEmpty())
        m_loginWarnings.append(reason);
    drop();
    m_droppedMs = now();
    if (!m_queue.isEmpty())
        loginTimer.start();
    else
        loginTimer.stop();
}

void TelnetClient::drop()
{
    m_state = NotLoggedIn;
    m_readQueued = false;
    commandTimer.stop();
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QString TelnetClient::peer() const
{
    return m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QStringLiteral("]:") + QString::number(m_port)
                                             : m_host + QLatin1Char(':') + QString::number(m_port);
}
