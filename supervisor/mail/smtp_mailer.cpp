// SMTP dialogue: greeting, EHLO with STARTTLS and AUTH PLAIN or LOGIN, the envelope, the message.
#include "supervisor/mail/smtp_mailer.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QSslConfiguration>

#include "common/text/byte_text.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "supervisor/mail/smtp_message.h"
#include "supervisor/query/query_sockets.h"

namespace {

constexpr qint64 kReadChunk = 1024;

}  // namespace

SmtpMailer::SmtpMailer(LogSink& log, const Clock& clock, QObject* parent)
    : QObject(parent), m_log(log), m_clock(clock)
{
    m_dialogueTimer.setInterval(kTickMs);
    connect(&m_dialogueTimer, &QTimer::timeout, this, &SmtpMailer::onDeadline);
}

SmtpMailer::~SmtpMailer()
{
    dropSocket(false);
}

void SmtpMailer::sendNotice(const QString& serverText, const QString& user, const QString& password,
                           const QString& senderAddress, const QString& unusedSenderAddress, const QString& unusedRecipientName,
                           const QString& recipientAddress, const QString& subject, const QString& body, MailSecurity security)
{
    Q_UNUSED(unusedSenderAddress);
    Q_UNUSED(unusedRecipientName);
    // RFC 8314: implicit TLS has a port of its own.
    const MailServerAddress server = parseServerAddress(serverText, security == MailSecurity::Tls ? 465 : 25,
                                                        QStringLiteral("mail server"));
    QString problem = server.error;
    if (problem.isEmpty())
        problem = addressProblem(senderAddress);
    if (problem.isEmpty())
        problem = addressProblem(recipientAddress);
    if (problem.isEmpty()
        && startDialogue(server.host, user, password, QString::number(server.port), senderAddress, recipientAddress,
                         QStringLiteral("Tallowick"), QStringLiteral("Server Admin"), recipientAddress, subject, body, security)
               < 0
        && !m_ended)
        problem = QStringLiteral("unable to open a connection to ") + peer();
    if (!problem.isEmpty()) {
        m_log.append(QStringLiteral("Mail notice not sent: ") + problem + m_failureNote);
        emit dialogueEnded(false);
    }
}

int SmtpMailer::startDialogue(const QString& host, const QString& user, const QString& password,
                              const QString& port, const QString& from, const QString& rcpt, const QString& fromName,
                              const QString& rcptName, const QString& replyTo, const QString& subject, const QString& body,
                              MailSecurity security)
{
    if (m_socket && !m_delivered)
        fail(QStringLiteral("a newer notice took its place"), false);
    dropSocket(false);
    m_dialogueTimer.stop();

    m_host = host;
    m_user = user;
    m_password = password;
    m_port = port.toInt();
    m_from = from;
    m_rcpt = rcpt;
    m_fromName = fromName;
    m_rcptName = rcptName;
    m_reply = replyTo;
    m_subject = subject;
    m_body = body;
    m_security = security;
    m_stage = Stage::Greeting;
    m_awaitingReply = true;
    m_greetingSeen = false;
    m_authOffered.clear();
    m_probingTls = false;
    m_received = false;
    m_delivered = false;
    m_ended = false;
    m_replies.clear();

    if (m_host.isEmpty() || m_port < 1 || m_port > 65535) {
        m_stage = Stage::Done;
        return -1;
    }
    auto* socket = new QSslSocket(this);
    if (!m_extraCertificates.isEmpty()) {
        QSslConfiguration tls = socket->sslConfiguration();
        tls.addCaCertificates(m_extraCertificates);
        socket->setSslConfiguration(tls);
    }
    connect(socket, &QIODevice::readyRead, this, &SmtpMailer::onSocketReadable);
    connect(socket, &QSslSocket::encrypted, this, &SmtpMailer::onEncrypted);
    connect(socket, &QSslSocket::sslErrors, this, &SmtpMailer::onSslErrors);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SmtpMailer::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &SmtpMailer::onDisconnected);
    m_socket = socket;
    m_deadline.setRemainingTime(m_deadlineMs);
    m_tlsProbe.setRemainingTime(m_tlsProbeMs);
    // By name, so the certificate is checked against the name the settings give.
    if (security == MailSecurity::Tls)
        socket->connectToHostEncrypted(m_host, static_cast<quint16>(m_port));
    else
        socket->connectToHost(m_host, static_cast<quint16>(m_port));
    // A refusal inside the connect call (an unreachable network) has ended and logged the dialogue.
    if (!m_socket)
        return -1;
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        dropSocket(false);
        m_stage = Stage::Done;
        return -1;
    }
    m_dialogueTimer.start();
    return 0;
}

void SmtpMailer::onSocketReadable()
{
    // Data already buffered raises no second event, so everything there is taken now.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(kReadChunk);
        if (chunk.isEmpty())
            return;
        m_received = true;
        m_replies.feed(chunk);
        while (m_socket) {
            const std::optional<SmtpReply> reply = m_replies.next();
            if (!reply)
                break;
            onReply(*reply);
        }
        if (m_socket && m_replies.failed())
            fail(peer() + QStringLiteral(" sent ") + m_replies.error(), false);
    }
}

void SmtpMailer::onReply(const SmtpReply& reply)
{
    if (!m_awaitingReply) {
        fail(peer() + QStringLiteral(" sent a reply nothing asked for: ") + reply.summary(), false);
        return;
    }
    bool positive = reply.code / 100 == 2;
    if (m_stage == Stage::Greeting || m_stage == Stage::StartTls)
        positive = reply.code == 220;
    else if (m_stage == Stage::AuthLogin || m_stage == Stage::User)
        positive = reply.code == 334;
    else if (m_stage == Stage::AuthPlain || m_stage == Stage::Password)
        positive = reply.code == 235;
    else if (m_stage == Stage::Data)
        positive = reply.code == 354;
    if (!positive) {
        if (m_stage == Stage::Quit) {
            finish(true, false);  // the message was taken already
            return;
        }
        // RFC 5321 4.1.4: a server that knows no EHLO still takes HELO; without a login and with
        // TLS left to chance nothing is lost by it.
        const bool unknownCommand = reply.code == 500 || reply.code == 502 || reply.code == 504;
        if (m_stage == Stage::Ehlo && unknownCommand && m_user.isEmpty() && !m_socket->isEncrypted()
            && (m_security == MailSecurity::None || m_security == MailSecurity::StartTls)) {
            m_awaitingReply = false;
            m_stage = Stage::Helo;
            return;
        }
        fail(peer() + QStringLiteral(" answered ") + commandName(m_stage) + QStringLiteral(" with ") + reply.summary(),
             m_stage != Stage::Greeting);
        return;
    }
    m_awaitingReply = false;
    switch (m_stage) {
    case Stage::Greeting:
        m_greetingSeen = true;
        m_stage = Stage::Ehlo;
        break;
    case Stage::Ehlo: afterGreeting(reply); break;
    case Stage::StartTls:
        m_stage = Stage::Handshake;
        m_awaitingReply = true;
        m_replies.clear();
        m_socket->startClientEncryption();
        break;
    case Stage::AuthLogin: m_stage = Stage::User; break;
    case Stage::User: m_stage = Stage::Password; break;
    case Stage::AuthPlain:
    case Stage::Password:
    case Stage::Helo: m_stage = Stage::MailFrom; break;
    case Stage::MailFrom: m_stage = Stage::RcptTo; break;
    case Stage::RcptTo: m_stage = Stage::Data; break;
    case Stage::Data: m_stage = Stage::Message; break;
    case Stage::Message:
        m_delivered = true;
        m_stage = Stage::Quit;
        break;
    case Stage::Quit: finish(true, false); break;
    case Stage::Handshake:
    case Stage::Done: break;
    }
}

void SmtpMailer::afterGreeting(const SmtpReply& ehloReply)
{
    bool offersStartTls = false;
    m_authOffered.clear();
    for (const QString& line : ehloReply.lines) {
        // "AUTH=LOGIN" is how some older servers write it.
        const QStringList words = line.toUpper().split(QRegularExpression(QStringLiteral("[ =]")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words.first() == QLatin1String("STARTTLS"))
            offersStartTls = true;
        else if (words.first() == QLatin1String("AUTH"))
            m_authOffered += words.mid(1);
    }
    const bool encrypted = m_socket->isEncrypted();
    if (!encrypted && offersStartTls && m_security != MailSecurity::None) {
        m_stage = Stage::StartTls;
        return;
    }
    if (!encrypted && m_security == MailSecurity::StartTlsRequired) {
        fail(peer() + QStringLiteral(" offers no STARTTLS: no login and no message sent (mail security is starttls-required)"),
             true);
        return;
    }
    if (m_user.isEmpty()) {
        m_stage = Stage::MailFrom;
        return;
    }
    m_stage = loginStage();
    if (m_stage == Stage::Done)
        fail(peer() + QStringLiteral(" offers no login by PLAIN or LOGIN (AUTH ") + m_authOffered.join(u' ') + u')', true);
}

SmtpMailer::Stage SmtpMailer::loginStage() const
{
    const bool plain = m_authOffered.contains(QLatin1String("PLAIN"));
    const bool login = m_authOffered.contains(QLatin1String("LOGIN"));
    if (plain && (!login || m_socket->isEncrypted()))
        return Stage::AuthPlain;
    // A server that names no mechanism was asked for LOGIN before; it still is.
    if (login || m_authOffered.isEmpty())
        return Stage::AuthLogin;
    return Stage::Done;
}

void SmtpMailer::probeForTls()
{
    // A server for implicit TLS says nothing until the client's TLS hello: offer one and see.
    m_probingTls = true;
    m_socket->startClientEncryption();
}

void SmtpMailer::onDeadline()
{
    if (!m_socket) {
        m_dialogueTimer.stop();
        return;
    }
    if (m_deadline.hasExpired()) {
        const QString seconds = QStringLiteral(" within %1 seconds").arg(m_deadlineMs / 1000.0);
        if (m_delivered)
            finish(true, false);
        else if (!m_received)
            fail(QStringLiteral("no answer from ") + peer() + seconds, false);
        else
            fail(peer() + QStringLiteral(" did not finish the dialogue") + seconds, false);
        return;
    }
    if (m_stage == Stage::Greeting && !m_received && !m_probingTls && m_security != MailSecurity::Tls
        && m_socket->state() == QAbstractSocket::ConnectedState && m_tlsProbe.hasExpired()) {
        probeForTls();
        return;
    }
    if (m_awaitingReply || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString name = greetingName(QHostInfo::localHostName(), m_socket->localAddress());
    switch (m_stage) {
    case Stage::Ehlo: sendCommand("EHLO " + name.toLatin1()); break;
    case Stage::StartTls: sendCommand("STARTTLS"); break;
    case Stage::AuthPlain:
        sendCommand("AUTH PLAIN " + ('\0' + bytesFromText(m_user) + '\0' + bytesFromText(m_password)).toBase64());
        break;
    case Stage::AuthLogin: sendCommand("AUTH LOGIN"); break;
    case Stage::User: sendCommand(bytesFromText(m_user).toBase64()); break;  // the bytes of tallowick.cfg
    case Stage::Password: sendCommand(bytesFromText(m_password).toBase64()); break;
    case Stage::Helo: sendCommand("HELO " + name.toLatin1()); break;
    case Stage::MailFrom: sendCommand("MAIL FROM:<" + m_from.toLatin1() + '>'); break;
    case Stage::RcptTo: sendCommand("RCPT TO:<" + m_rcpt.toLatin1() + '>'); break;
    case Stage::Data: sendCommand("DATA"); break;
    case Stage::Message: {
        const MailMessage message{addressDomain(m_from), m_clock.now(), m_fromName, m_from, m_rcptName, m_rcpt,
                                  m_reply, m_subject, m_body};
        for (const QByteArray& piece : messagePieces(message))
            sendBytes(m_socket, piece);
        m_awaitingReply = true;
        break;
    }
    case Stage::Quit: sendCommand("QUIT"); break;
    case Stage::Greeting:
    case Stage::Handshake:
    case Stage::Done: break;
    }
}

void SmtpMailer::sendCommand(const QByteArray& line)
{
    if (sendBytes(m_socket, line + "\r\n") < 0) {
        fail(QStringLiteral("unable to write to ") + peer(), false);
        return;
    }
    m_awaitingReply = true;
}

void SmtpMailer::onEncrypted()
{
    if (m_probingTls) {
        fail(peer() + QStringLiteral(" speaks TLS: set mail security to tls"), false);
        return;
    }
    // Implicit TLS: the greeting comes now, over the encrypted connection.
    if (m_stage == Stage::Greeting)
        return;
    // Whatever the server said before TLS counts no more: greet it again.
    m_replies.clear();
    m_authOffered.clear();
    m_awaitingReply = false;
    m_stage = Stage::Ehlo;
}

void SmtpMailer::onSslErrors(const QList<QSslError>& errors)
{
    if (m_probingTls) {
        fail(peer() + QStringLiteral(" speaks TLS: set mail security to tls"), false);
        return;
    }
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    fail(QStringLiteral("TLS with ") + peer() + QStringLiteral(" refused: ") + texts.join(QStringLiteral("; ")), false);
}

void SmtpMailer::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    if (error == QAbstractSocket::SslHandshakeFailedError && m_probingTls)
        fail(QStringLiteral("no greeting from ") + peer() + QStringLiteral(" within %1 seconds, and no TLS either: ").arg(m_tlsProbeMs / 1000.0)
                 + m_socket->errorString(),
             false);
    else if (error == QAbstractSocket::SslHandshakeFailedError && m_security == MailSecurity::Tls && !m_greetingSeen)
        fail(QStringLiteral("TLS with ") + peer() + QStringLiteral(" failed: ") + m_socket->errorString()
                 + (m_socket->errorString().contains(QLatin1String("wrong version number"), Qt::CaseInsensitive)
                        ? QStringLiteral(" (it speaks plain SMTP: set mail security to starttls)")
                        : QString()),
             false);
    else if (m_stage == Stage::Greeting && !m_greetingSeen && m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("unable to connect to ") + peer() + QStringLiteral(": ") + m_socket->errorString(), false);
    else
        fail(QStringLiteral("connection to ") + peer() + QStringLiteral(" failed: ") + m_socket->errorString(), false);
}

void SmtpMailer::onDisconnected()
{
    if (!m_socket)
        return;
    if (m_delivered)
        finish(true, false);
    else
        fail(peer() + QStringLiteral(" closed the connection"), false);
}

void SmtpMailer::fail(const QString& reason, bool polite)
{
    m_log.append(QStringLiteral("Mail notice not sent: ") + reason + m_failureNote);
    finish(false, polite);
}

void SmtpMailer::finish(bool delivered, bool polite)
{
    m_stage = Stage::Done;
    m_awaitingReply = false;
    m_ended = true;
    m_dialogueTimer.stop();
    dropSocket(polite);
    emit dialogueEnded(delivered);
}

void SmtpMailer::dropSocket(bool polite)
{
    QSslSocket* socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    // After an error reply the server is told goodbye; a server that misbehaves is just dropped.
    if (polite && socket->state() == QAbstractSocket::ConnectedState) {
        sendBytes(socket, QByteArrayLiteral("QUIT\r\n"));
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            return;
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

void SmtpMailer::closeConnection()
{
    if (m_socket && !m_delivered)
        fail(QStringLiteral("Tallowick closed before ") + peer() + QStringLiteral(" took the notice"), false);
    else if (m_socket)
        finish(true, false);
}

QString SmtpMailer::peer() const
{
    return (m_host.contains(u':') ? u'[' + m_host + u']' : m_host) + u':' + QString::number(m_port);
}

QString SmtpMailer::commandName(Stage stage) const
{
    switch (stage) {
    case Stage::Greeting: return QStringLiteral("the connection");
    case Stage::Ehlo: return QStringLiteral("EHLO");
    case Stage::StartTls: return QStringLiteral("STARTTLS");
    case Stage::AuthPlain: return QStringLiteral("AUTH PLAIN");
    case Stage::AuthLogin: return QStringLiteral("AUTH LOGIN");
    case Stage::User: return QStringLiteral("the user name");
    case Stage::Password: return QStringLiteral("the password");
    case Stage::Helo: return QStringLiteral("HELO");
    case Stage::MailFrom: return QStringLiteral("MAIL FROM");
    case Stage::RcptTo: return QStringLiteral("RCPT TO");
    case Stage::Data: return QStringLiteral("DATA");
    case Stage::Message: return QStringLiteral("the message");
    case Stage::Quit: return QStringLiteral("QUIT");
    case Stage::Handshake:
    case Stage::Done: break;
    }
    return QStringLiteral("a command");
}
