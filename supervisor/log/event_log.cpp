// Event log.
#include "supervisor/log/event_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/error_report.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

QString escapeControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

EventLog::EventLog(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &EventLog::flush);
}

EventLog::~EventLog()
{
    // The error report may be gone already: what cannot be written now is not reported.
    if (m_holding && m_writeFile && m_writeFile())
        m_pending += std::exchange(m_held, QByteArray());
    QString path;
    writePending(&path);
}

void EventLog::setInstanceFolder(const QString& folder)
{
    if (folder != m_folder)
        flush();
    m_folder = folder;
}

QString EventLog::prefix(const QDateTime& when)
{
    // Fixed format whatever the locale: MM-DD-YYYY HH:MM:SS.
    return when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss "));
}

QString EventLog::logFilePath() const
{
    return findFile(m_folder, QStringLiteral("Tallowick.log"));
}

void EventLog::holdUntilOpen()
{
    m_holding = true;
}

void EventLog::openFile()
{
    if (!std::exchange(m_holding, false))
        return;
    const QByteArray held = std::exchange(m_held, QByteArray());
    if (held.isEmpty() || !m_writeFile || !m_writeFile())
        return;
    m_pending += held;
    flush();
}

void EventLog::append(const QString& entry)
{
    // One entry is one line. Passwords are masked where an entry quotes a command line: only
    // there is it known which words are values.
    const QString line = prefix(m_clock.now()) + escapeControls(entry);
    if (m_holding) {
        m_held += bytesFromText(line + kCrLf);
        show(line);
        return;
    }

    // A busy page writes a few entries per request: one write per interval, not one per entry,
    // while a lone entry (a crash, a relaunch) is on disk at once.
    FileStatus status;
    QString path;
    if (m_writeFile && m_writeFile()) {
        m_pending += bytesFromText(line + kCrLf);
        const bool quiet = !m_sinceWrite.isValid() || m_sinceWrite.elapsed() >= kFlushMs;
        if (quiet || m_pending.size() >= kPendingBytes)
            status = writePending(&path);
        else if (!m_flushTimer.isActive())
            m_flushTimer.start(static_cast<int>(std::max<qint64>(0, kFlushMs - m_sinceWrite.elapsed())));
    }
    show(line);
    reportFailure(status, path);
}

void EventLog::flush()
{
    QString path;
    const FileStatus status = writePending(&path);
    reportFailure(status, path);
}

FileStatus EventLog::writePending(QString* path)
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return {};
    *path = logFilePath();
    const FileStatus status = appendToFile(*path, m_pending);
    m_pending.clear();
    m_sinceWrite.start();
    return status;
}

void EventLog::reportFailure(const FileStatus& status, const QString& path)
{
    // Reported once until the file works again, after the entries it could not write.
    if (!status.announce)
        return;
    if (!status.refused.isEmpty()) {
        show(prefix(m_clock.now()) + escapeControls(status.entry(path)));
        return;
    }
    const QString text = status.failure(QStringLiteral("write"), path);
    // The log cannot keep a record of its own failure: the terminal gets it too.
    std::fprintf(stderr, "tallowick: %s\n", bytesFromText(escapeControls(text)).constData());
    std::fflush(stderr);
    if (m_errors)
        m_errors->report(text);
}

QString EventLog::boxText() const
{
    // Built when asked for, not at every entry: a busy page logs far more often than the box is drawn.
    static_assert(kBoxLines == kRecentLines, "the box shows the recent lines");
    QString box;
    int lines = 0;
    for (const QString& line : m_recent) {
        if (line.isEmpty())
            break;
        if (lines++ > 0)
            box += kCrLf;
        box += line;
    }
    // A box that is not full yet still ends with the line end of its oldest entry.
    if (lines > 0 && lines < kBoxLines)
        box += kCrLf;
    return box;
}

void EventLog::show(const QString& line)
{
    std::move_backward(m_recent.begin(), m_recent.end() - 1, m_recent.end());
    m_recent[0] = line;
    m_pageLines.push_front(line);
    if (m_pageLines.size() > static_cast<std::size_t>(kPageLines))
        m_pageLines.pop_back();

    emit logged(line);
}

void EventLog::trim()
{
    flush();
    const QString path = logFilePath();
    const std::optional<QStringList> lines = readLines(path);
    if (!lines || lines->size() < kTrimLines)
        return;
    // A replace through a temporary file: a failed rewrite leaves the log as it was.
    writeFileAtomically(path, crlfLines(lines->mid(lines->size() - kTrimLines)), FileMode::Shared);
}
