// The engine's side of the restart notice: hand it to the mail notifier with its log line.
#include "platform/clock.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::sendNotice(const MailNotice& notice)
{
    MailNotice handed = notice;
    // The crash entry was logged a few lines before the relaunch that precedes the notice.
    for (const QString& line : m_log.recentLines()) {
        if (line.contains(QLatin1String(" Crash - Restarting "))) {
            handed.entry = line;
            break;
        }
    }
    if (handed.entry.isEmpty())
        handed.entry = EventLog::prefix(m_platform.clock.now()) + QStringLiteral("Restarted");
    m_mail.sendNotice(handed);
}

void Supervisor::closeMail()
{
    m_mail.closeConnection();
}
