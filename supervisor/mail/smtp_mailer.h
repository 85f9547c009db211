// The mail client: one SMTP dialogue at a time, driven by the mail socket and a 500 ms timer.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTimer>

#include "supervisor/config/wwwconfig.h"
#include "supervisor/mail/smtp_replies.h"

class Clock;
class LogSink;

class SmtpMailer : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 500;
    /// For the whole dialogue, however slowly the server talks.
    static constexpr int kDeadlineMs = 60000;
    /// Silence after connecting before the client tries whether the server waits for TLS.
    static constexpr int kTlsProbeMs = 10000;

    SmtpMailer(LogSink& log, const Clock& clock, QObject* parent = nullptr);
    ~SmtpMailer() override;

    /// Mails one notice. `serverText` is "host" or "host:port"; `senderAddress` is the sender's
    /// address, `recipientAddress` the recipient's; `unusedSenderAddress` and `unusedRecipientName`
    /// are not used.
    /// A notice that cannot go out writes "Mail notice not sent: " and the reason to the log.
    /// Every call ends in dialogueEnded, at once when the notice cannot even start.
    void sendNotice(const QString& serverText, const QString& user, const QString& password,
                   const QString& senderAddress, const QString& unusedSenderAddress, const QString& unusedRecipientName,
                   const QString& recipientAddress, const QString& subject, const QString& body,
                   MailSecurity security = MailSecurity::StartTls);
    /// Text added to the next failure entry (what becomes of the notice), until replaced.
    void setFailureNote(const QString& note) { m_failureNote = note; }
    QString failureNote() const { return m_failureNote; }

    /// Starts a dialogue, abandoning one still in flight: 0 when the connection attempt has
    /// started, -1 when no socket could be opened.
    int startDialogue(const QString& host, const QString& user, const QString& password, const QString& port,
                      const QString& from, const QString& rcpt, const QString& fromName, const QString& rcptName,
                      const QString& replyTo, const QString& subject, const QString& body,
                      MailSecurity security = MailSecurity::StartTls);

    /// The mail socket has data.
    void onSocketReadable();
    /// Every 500 ms while a dialogue runs: the time-out, then the next command.
    void onDeadline();
    /// Ends the dialogue in flight (shut-down); an unfinished notice is logged as not sent.
    void closeConnection();

    bool inFlight() const { return m_socket != nullptr; }
    /// The 500 ms timer runs only while a dialogue does.
    bool dialogueTimerActive() const { return m_dialogueTimer.isActive(); }

    /// Test-only: a shorter time-out, and certificates trusted besides the system's.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    void setTlsProbeMs(int ms) { m_tlsProbeMs = ms; }
    void addTrustedCertificates(const QList<QSslCertificate>& certificates) { m_extraCertificates += certificates; }

signals:
    /// The dialogue ended: the server took the message, or it did not.
    void dialogueEnded(bool delivered);

private:
    enum class Stage {
        Greeting, Ehlo, Helo, StartTls, Handshake, AuthPlain, AuthLogin, User, Password,
        MailFrom, RcptTo, Data, Message, Quit, Done
    };

    void onReply(const SmtpReply& reply);
    void afterGreeting(const SmtpReply& ehloReply);
    Stage loginStage() const;
    void probeForTls();
    void onEncrypted();
    void onSslErrors(const QList<QSslError>& errors);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void sendCommand(const QByteArray& line);
    void fail(const QString& reason, bool polite);
    void finish(bool delivered, bool polite);
    void dropSocket(bool polite);
    QString peer() const;
    QString commandName(Stage stage) const;

    LogSink& m_log;
    const Clock& m_clock;
    int m_deadlineMs = kDeadlineMs;
    int m_tlsProbeMs = kTlsProbeMs;
    QString m_failureNote;
    QList<QSslCertificate> m_extraCertificates;

    // The dialogue record.
    QString m_host, m_user, m_password, m_from, m_rcpt, m_fromName, m_rcptName, m_reply, m_subject, m_body;
    int m_port = 25;
    Stage m_stage = Stage::Done;
    bool m_awaitingReply = false;
    bool m_greetingSeen = false;
    MailSecurity m_security = MailSecurity::StartTls;
    QStringList m_authOffered;
    bool m_probingTls = false;
    bool m_received = false;
    bool m_delivered = false;
    bool m_ended = false;
    QDeadlineTimer m_deadline;
    QDeadlineTimer m_tlsProbe;
    QTimer m_dialogueTimer;
    QPointer<QSslSocket> m_socket;
    SmtpReplyReader m_replies;
};
