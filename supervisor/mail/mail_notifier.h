// Restart notices by mail, at most one a minute; the restarts in between ride with the next one.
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
};

class MailNotifier : public QObject {
    Q_OBJECT
public:
    /// Mail servers throttle and block senders that flood a mailbox.
    static constexpr int kNoticeGapMs = 60000;
    /// Restarts listed in one notice at most; the rest are only counted.
    static constexpr int kListedRestarts = 50;

    MailNotifier(LogSink& log, const Clock& clock, QObject* parent = nullptr);

    /// A restart's notice: mailed now, or held until a minute has passed since the last one.
    void sendNotice(const MailNotice& notice);
    /// The minute is over: the newest held notice goes out, listing the others.
    void sendHeldNotice();
    /// Shut-down: what is in flight or held is logged as not sent.
    void closeConnection();

    SmtpMailer& mailer() { return m_mailer; }
    /// Restarts waiting for the next notice.
    int heldRestarts() const { return m_held; }

    /// Test seams: where notices go (the mail client when unset), the monotonic milliseconds
    /// the minute is counted on, and a shorter minute.
    void setTransport(std::function<void(const MailNotice&)> transport) { m_transport = std::move(transport); }
    void setMonotonicClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    void setNoticeGapMs(int ms) { m_gapMs = ms; }

    QTimer noticeTimer;

private:
    void deliver(const MailNotice& notice);

    LogSink& m_log;
    SmtpMailer m_mailer;
    std::function<void(const MailNotice&)> m_transport;
    std::function<qint64()> m_nowMs;
    int m_gapMs = kNoticeGapMs;
    std::optional<qint64> m_lastSentMs;
    // The newest held notice, the held restarts' log lines (newest kept) and their count.
    MailNotice m_newest;
    QStringList m_heldEntries;
    int m_held = 0;
};
