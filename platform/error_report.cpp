// Standard error report.
#include "platform/error_report.h"

#include <cerrno>

#include "platform/log_sink.h"
#include "platform/prompter.h"

QString errorLineText(int number, int line)
{
    // Numbers keep the leading blank of the plain number-to-text conversion.
    return QStringLiteral("error %1 on line %2").arg(number).arg(line);
}

QString errorLocationText(const QString& location)
{
    return QStringLiteral("Location ") + location;
}

void StandardErrorReport::report(int number, int line, const QString& location)
{
    // A log that fails to write reports through itself; one level is enough.
    if (m_reporting)
        return;
    m_reporting = true;
    const QString first = errorLineText(number, line);
    const QString second = errorLocationText(location);
    m_log.append(first);
    m_log.append(second);
    m_prompter->showErrorBox(first + QStringLiteral("\r\n") + second);
    m_reporting = false;
}

int errorNumberFromErrno(int err)
{
    // The numbers users of the original error box know.
    switch (err) {
    case ENOENT: return 53;   // file not found
    case ENOSPC: return 61;   // disk full
    case EACCES:
    case EPERM:
    case EROFS: return 70;    // permission denied
    case EISDIR:
    case EEXIST: return 75;   // path/file access error
    case ENOTDIR: return 76;  // path not found
    default: return 57;       // device I/O error
    }
}
