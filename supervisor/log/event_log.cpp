// Event log.
#include "supervisor/log/event_log.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/error_report.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Cuts the box before its 11th line end, so it keeps the 11 newest lines.
QString trimBox(const QString& box)
{
    qsizetype from = 0;
    for (int pairs = 0; pairs < EventLog::kBoxLines; ++pairs) {
        const qsizetype at = box.indexOf(kCrLf, from);
        if (at < 0)
            return box;
        if (pairs == EventLog::kBoxLines - 1)
            return box.left(at);
        from = at + 2;
    }
    return box;
}

}  // namespace

EventLog::EventLog(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

QString EventLog::prefix(const QDateTime& when)
{
    // Fixed format whatever the locale: MM-DD-YYYY HH:MM:SS.
    return when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss "));
}

QString EventLog::logFilePath() const
{
    return findFile(m_folder, QStringLiteral("Tallowick.log"));
}

void EventLog::WriteLog(const QString& LogData)
{
    const QString line = prefix(m_clock.now()) + LogData;

    m_box = trimBox(line + kCrLf + m_box);

    if (m_writeFile && m_writeFile()) {
        const int err = appendToFile(logFilePath(), (line + kCrLf).toUtf8());
        if (err != 0 && m_errors)
            m_errors->report(errorNumberFromErrno(err), 4, QStringLiteral("mdlTools WriteLog(LogData As String)"));
    }

    for (int i = kRecentLines - 1; i > 0; --i)
        m_recent[static_cast<size_t>(i)] = m_recent[static_cast<size_t>(i - 1)];
    m_recent[0] = line;

    emit logged(line);
}

void EventLog::TrimLog()
{
    const QString path = logFilePath();
    const std::optional<QStringList> lines = readLines(path);
    if (!lines || lines->size() < kTrimLines)
        return;
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // A replace through a temporary file: a failed rewrite leaves the log as it was.
    writeFileAtomically(path, crlfLines(lines->mid(lines->size() - kTrimLines)), mode);
}
