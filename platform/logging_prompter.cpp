// Headless prompter.
#include "platform/logging_prompter.h"

#include <QRegularExpression>

#include "platform/log_sink.h"

PromptAnswer LoggingPrompter::ask(const QString& title, const QString& text, PromptButtons,
                                  PromptIcon, PromptAnswer defaultAnswer)
{
    // One log line per question: the log file is line-oriented.
    QString flat = text;
    flat.replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" "));
    m_log.append(title + QStringLiteral(": ") + flat.trimmed());
    return defaultAnswer;
}
