// Restart notices and their pacing.
#include "supervisor/mail/mail_notifier.h"

#include <algorithm>
#include <limits>

#include <QElapsedTimer>
#include <QFile>

#include "common/text/text_files.h"
#include "platform/clock.h"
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

const QByteArray kQueueHeader = QByteArrayLiteral("Tallowick mail notices waiting for another try");

QByteArray field(const QString& text)
{
    return bytesFromText(text).toBase64();
}

QString text(const QByteArray& field)
{
    return textFromBytes(QByteArray::fromBase64(field));
}

QString inMinutes(int minutes)
{
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

}  // namespace

QByteArray formatNoticeQueue(const std::vector<QueuedNotice>& queue)
{
    QByteArray out = kQueueHeader + "\r\n";
    for (const QueuedNotice& q : queue)
        out += QByteArray::number(q.failures) + ' ' + QByteArray::number(q.dueUtcMs) + ' ' + field(q.notice.subject) + ' '
               + field(q.notice.body) + ' ' + field(q.notice.entry) + "\r\n";
    return out;
}

std::vector<QueuedNotice> parseNoticeQueue(const QByteArray& bytes)
{
    std::vector<QueuedNotice> queue;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kQueueHeader)
        return queue;
    for (qsizetype i = 1; i < lines.size() && queue.size() < static_cast<size_t>(MailNotifier::kMaxQueued); ++i) {
        const QList<QByteArray> words = lines[i].trimmed().split(' ');
        if (words.size() != 5)
            continue;
        bool failuresOk = false;
        bool dueOk = false;
        QueuedNotice q;
        q.failures = words[0].toInt(&failuresOk);
        q.dueUtcMs = words[1].toLongLong(&dueOk);
        if (!failuresOk || !dueOk || q.failures < 0 || q.failures >= MailNotifier::kTries)
            continue;
        q.notice.subject = text(words[2]);
        q.notice.body = text(words[3]);
        q.notice.entry = text(words[4]);
        queue.push_back(std::move(q));
    }
    return queue;
}

MailNotifier::MailNotifier(LogSink& log, const Clock& clock, QObject* parent)
    : QObject(parent), m_log(log), m_clock(clock), m_mailer(log, clock), m_nowMs(monotonicMs)
{
    noticeTimer.setSingleShot(true);
    connect(&noticeTimer, &QTimer::timeout, this, &MailNotifier::sendHeldNotice);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &MailNotifier::sendDueNotices);
    connect(&m_mailer, &SmtpMailer::dialogueEnded, this, &MailNotifier::noticeEnded);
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
    m_closing = true;
    noticeTimer.stop();
    retryTimer.stop();
    if (m_held > 0)
        m_log.append(QStringLiteral("Mail notice not sent: Tallowick closed with %1 restart%2 waiting for the next notice")
                           .arg(m_held)
                           .arg(m_held == 1 ? QString() : QStringLiteral("s")));
    m_held = 0;
    m_heldEntries.clear();
    if (m_inFlight)
        m_mailer.setFailureNote(m_queuePath.isEmpty() ? QString() : QStringLiteral("; kept for the next start"));
    m_mailer.closeConnection();
}

void MailNotifier::deliver(const MailNotice& notice)
{
    if (m_queue.size() >= static_cast<size_t>(kMaxQueued)) {
        m_log.append(QStringLiteral("Mail notice given up: %1 notices wait already (").arg(kMaxQueued)
                     + m_queue.front().notice.subject + u')');
        m_queue.erase(m_queue.begin());
    }
    m_queue.push_back({notice, 0, m_clock.nowUtcMs()});
    sendNext();
}

void MailNotifier::sendDueNotices()
{
    sendNext();
}

void MailNotifier::sendNext()
{
    if (m_inFlight || m_closing)
        return;
    retryTimer.stop();
    const qint64 now = m_clock.nowUtcMs();
    auto due = m_queue.end();
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->dueUtcMs <= now) {
            due = it;
            break;
        }
        earliest = std::min(earliest, it->dueUtcMs);
    }
    if (due == m_queue.end()) {
        if (!m_queue.empty())
            retryTimer.start(static_cast<int>(std::min<qint64>(earliest - now, std::numeric_limits<int>::max())));
        saveQueue();
        return;
    }
    m_inFlight = std::move(*due);
    m_queue.erase(due);
    MailNotice notice = m_inFlight->notice;
    if (m_account)
        m_account(notice);
    // What the log will say if this try fails too.
    const int failures = m_inFlight->failures + 1;
    m_mailer.setFailureNote(failures < kTries ? QStringLiteral("; next try in ") + inMinutes(kRetryMinutes[failures - 1])
                                              : QStringLiteral("; given up after %1 tries").arg(kTries));
    saveQueue();
    if (m_transport) {
        // The transport may end this try itself, and the next one may have started since.
        const quint64 serial = ++m_trySerial;
        m_transport(notice);
        if (m_inFlight && m_trySerial == serial)
            noticeEnded(true);
        return;
    }
    // The administrator's address is the sender and the recipient alike.
    m_mailer.sendNotice(notice.server, notice.user, notice.password, notice.address, notice.address, notice.address,
                       notice.address, notice.subject, notice.body, notice.security);
}

void MailNotifier::noticeEnded(bool delivered)
{
    if (!m_inFlight)
        return;
    QueuedNotice ended = std::move(*m_inFlight);
    m_inFlight.reset();
    ++(delivered ? m_sentCount : m_failedCount);
    if (m_closing) {
        // Cut off by the shut-down: no try of its own, it goes at the next start.
        if (!delivered)
            m_queue.insert(m_queue.begin(), std::move(ended));
        saveQueue();
        return;
    }
    if (!delivered && ++ended.failures < kTries) {
        ended.dueUtcMs = m_clock.nowUtcMs() + qint64{kRetryMinutes[ended.failures - 1]} * 60000;
        m_queue.push_back(std::move(ended));
    }
    sendNext();
}

void MailNotifier::setQueueFile(const QString& path)
{
    m_queuePath = path;
    if (const std::optional<QByteArray> bytes = readFileBytes(path)) {
        for (QueuedNotice& q : parseNoticeQueue(*bytes))
            if (m_queue.size() < static_cast<size_t>(kMaxQueued))
                m_queue.push_back(std::move(q));
    }
    sendNext();
}

void MailNotifier::saveQueue()
{
    if (m_queuePath.isEmpty())
        return;
    std::vector<QueuedNotice> all = m_queue;
    if (m_inFlight)
        all.insert(all.begin(), *m_inFlight);
    if (all.empty()) {
        QFile::remove(m_queuePath);
        return;
    }
    // The body carries log lines: for the supervisor's user alone.
    const FileStatus status = writeFileAtomically(m_queuePath, formatNoticeQueue(all), FileMode::Private);
    if (!status.ok() && status.announce)
        m_log.append(status.failure(QStringLiteral("write"), m_queuePath));
}
