// Restart notices by mail, at most one a minute; the restarts in between ride with the next one.
// A notice that fails is tried again later, from a small queue file that outlives a restart.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "supervisor/mail/smtp_mailer.h"

class Clock;
class LogSink;

/// What the watchdog hands over after a restart.
struct MailNotice {
    QString server, user, password, address, subject, body;
    /// The restart's own log line, listed in a later notice when this one is held back.
    QString entry;
    MailSecurity security = MailSecurity::StartTls;
};

/// A notice waiting for its next try: how often it failed, and when it goes again.
struct QueuedNotice {
    MailNotice notice;
    int failures = 0;
    qint64 dueUtcMs = 0;
};

/// The queue file: the messages and their times only, never the mail account.
QByteArray formatNoticeQueue(const std::vector<QueuedNotice>& queue);
std::vector<QueuedNotice> parseNoticeQueue(const QByteArray& bytes);

class MailNotifier : public QObject {
    Q_OBJECT
public:
    /// Mail servers throttle and block senders that flood a mailbox.
    static constexpr int kNoticeGapMs = 60000;
    /// Restarts listed in one notice at most; the rest are only counted.
    static constexpr int kListedRestarts = 50;
    /// Minutes after the first, second and third failure before the next try; then it is given up.
    static constexpr int kRetryMinutes[] = {1, 5, 15};
    static constexpr int kTries = 4;
    /// Notices waiting at most; the oldest gives way.
    static constexpr int kMaxQueued = 10;

    MailNotifier(LogSink& log, const Clock& clock, QObject* parent = nullptr);

    /// A restart's notice: mailed now, or held until a minute has passed since the last one.
    void sendNotice(const MailNotice& notice);
    /// The minute is over: the newest held notice goes out, listing the others.
    void sendHeldNotice();
    /// Notices due for another try go out (the retry timer's work).
    void sendDueNotices();
    /// The try in flight has ended.
    void noticeEnded(bool delivered);
    /// Shut-down: a notice in flight stays queued for the next start; held restarts are logged as
    /// not sent.
    void closeConnection();

    /// Where failed notices wait; those already there are taken up.
    void setQueueFile(const QString& path);
    /// The mail account as the settings give it now: a retry uses it, a queued notice has none.
    void setAccount(std::function<void(MailNotice&)> account) { m_account = std::move(account); }
    const std::vector<QueuedNotice>& queued() const { return m_queue; }

    SmtpMailer& mailer() { return m_mailer; }
    /// Restarts waiting for the next notice.
    int heldRestarts() const { return m_held; }
    /// Mail dialogues since the start that delivered a notice, and tries that failed.
    qint64 noticesSent() const { return m_sentCount; }
    qint64 noticesFailed() const { return m_failedCount; }

    /// Test seams: where notices go (the mail client when unset; a notice counts as delivered
    /// unless the transport calls noticeEnded(false)), the monotonic milliseconds the minute is
    /// counted on, and a shorter minute.
    void setTransport(std::function<void(const MailNotice&)> transport) { m_transport = std::move(transport); }
    void setMonotonicClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    void setNoticeGapMs(int ms) { m_gapMs = ms; }

    QTimer noticeTimer;
    QTimer retryTimer;

private:
    void deliver(const MailNotice& notice);
    void sendNext();
    void saveQueue();

    LogSink& m_log;
    const Clock& m_clock;
    SmtpMailer m_mailer;
    std::function<void(const MailNotice&)> m_transport;
    std::function<qint64()> m_nowMs;
    int m_gapMs = kNoticeGapMs;
    std::optional<qint64> m_lastSentMs;
    // The newest held notice, the held restarts' log lines (newest kept) and their count.
    MailNotice m_newest;
    QStringList m_heldEntries;
    int m_held = 0;
    qint64 m_sentCount = 0;
    qint64 m_failedCount = 0;
    std::vector<QueuedNotice> m_queue;
    std::optional<QueuedNotice> m_inFlight;
    std::function<void(MailNotice&)> m_account;
    QString m_queuePath;
    bool m_closing = false;
    quint64 m_trySerial = 0;
};
