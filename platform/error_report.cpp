// Standard error report.
#include "platform/error_report.h"

#include <cstring>

#include "platform/log_sink.h"
#include "platform/prompter.h"

QString failureText(const QString& action, const QString& target, int err)
{
    return QStringLiteral("Cannot ") + action + QLatin1Char(' ') + target + QStringLiteral(": ")
           + QString::fromLocal8Bit(std::strerror(err));
}

void StandardErrorReport::report(const QString& text)
{
    // A log that fails to write reports through itself; one level is enough.
    if (m_reporting)
        return;
    m_reporting = true;
    m_log.append(text);
    m_prompter->showErrorBox(text);
    m_reporting = false;
}
