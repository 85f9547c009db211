// Restart notices and their pacing.
#include "supervisor/mail/mail_notifier.h"

#include <QElapsedTimer>

#include "platform/log_sink.h"

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

}  // namespace

MailNotifier::MailNotifier(LogSink& log, const Clock& clock, QObject* parent)
    : QObject(parent), m_log(log), m_mailer(log, clock), m_nowMs(monotonicMs)
{
    noticeTimer.setSingleShot(true);
    connect(&noticeTimer, &QTimer::timeout, this, &MailNotifier::sendHeldNotice);
}

void MailNotifier::sendNotice(const MailNotice& notice)
{
    const qint64 now = m_nowMs();
    if (!m_lastSentMs || now - *m_lastSentMs >= m_gapMs) {
        m_lastSentMs = now;
        deliver(notice);
        return;
    }
    m_newest = notice;
    ++m_held;
    m_heldEntries.append(notice.entry);
    if (m_heldEntries.size() > kListedRestarts)
        m_heldEntries.removeFirst();
    if (!noticeTimer.isActive())
        noticeTimer.start(static_cast<int>(std::max<qint64>(0, *m_lastSentMs + m_gapMs - now)));
}

void MailNotifier::sendHeldNotice()
{
    if (m_held == 0)
        return;
    const qint64 now = m_nowMs();
    if (m_lastSentMs && now - *m_lastSentMs < m_gapMs) {
        noticeTimer.start(static_cast<int>(*m_lastSentMs + m_gapMs - now));
        return;
    }
    const QString crlf = QStringLiteral("\r\n");
    MailNotice notice = m_newest;
    if (!notice.body.endsWith(crlf))
        notice.body += crlf;
    notice.body += crlf + QString::number(m_held) + (m_held == 1 ? QStringLiteral(" more restart") : QStringLiteral(" more restarts"))
                   + QStringLiteral(" since the last notice:") + crlf;
    if (m_held > m_heldEntries.size())
        notice.body += QStringLiteral("(the first %1 are not listed)").arg(m_held - m_heldEntries.size()) + crlf;
    for (const QString& entry : m_heldEntries)
        notice.body += entry + crlf;
    m_held = 0;
    m_heldEntries.clear();
    m_newest = {};
    m_lastSentMs = now;
    deliver(notice);
}

void MailNotifier::closeConnection()
{
    noticeTimer.stop();
    if (m_held > 0)
        m_log.append(QStringLiteral("Mail notice not sent: Tallowick closed with %1 restart%2 waiting for the next notice")
                           .arg(m_held)
                           .arg(m_held == 1 ? QString() : QStringLiteral("s")));
    m_held = 0;
    m_heldEntries.clear();
    m_mailer.closeConnection();
}

void MailNotifier::deliver(const MailNotice& notice)
{
    if (m_transport) {
        m_transport(notice);
        return;
    }
    // The administrator's address is the sender and the recipient alike.
    m_mailer.sendNotice(notice.server, notice.user, notice.password, notice.address, notice.address, notice.address,
                       notice.address, notice.subject, notice.body);
}
