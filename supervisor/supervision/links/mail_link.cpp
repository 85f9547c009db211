// The restart notice: its text, and the log line it carries.
#include "supervisor/supervision/links/mail_link.h"

#include "common/settings/settings_record.h"
#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "platform/clock.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/mail/mail_notifier.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"

void MailLink::noticeRestart()
{
    const SettingsRecord& settings = m_context.settings;
    if (settings.smtpServer.isEmpty())
        return;
    const SupervisorState& state = m_context.state;
    const QString& folder = m_context.instanceFolder();
    MailNotice notice;
    fillAccount(notice);
    const QString folderName = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const RemoteAccess& web = m_context.remoteAccess;
    notice.subject = QStringLiteral("Tallowick: Restarted Server (") + folderName + QStringLiteral(") ")
                     + (web.port > 0 ? web.ip + QLatin1Char(':') + QString::number(web.port) : QStringLiteral("(no web port)"));
    const QString crlf = QStringLiteral("\r\n");
    if (settings.emailLog == 0) {
        notice.body = QStringLiteral("Tallowick: restarted ") + maskSecrets(expandKeywords(state.launchLine())) + crlf;
    } else {
        notice.body = QStringLiteral("Tallowick has restarted your server.") + crlf
                      + QStringLiteral("Total restarts:") + plainNumber(m_pacer.restartCount()) + crlf
                      + QStringLiteral("Restarts Today:") + plainNumber(m_pacer.restartsToday()) + crlf
                      + QStringLiteral("Command run: ") + maskSecrets(expandKeywords(state.commandLine())) + crlf
                      + QStringLiteral(" \rLast events:") + crlf;
        for (const QString& line : m_context.log.recentLines())
            notice.body += line + crlf;
    }
    send(notice);
}

void MailLink::fillAccount(MailNotice& notice) const
{
    const SettingsRecord& settings = m_context.settings;
    notice.server = settings.smtpServer;
    notice.user = settings.emailUser;
    notice.password = settings.emailPassword;
    notice.address = settings.emailAddress;
    notice.security = m_context.remoteAccess.mailSecurity;
}

void MailLink::takeUpQueue()
{
    // A retry goes with the settings of its time; the queue file holds no account.
    m_notifier.setAccount([this](MailNotice& notice) { fillAccount(notice); });
    m_notifier.setQueueFile(m_context.instanceFolder() + QStringLiteral("/") + QLatin1String(kQueueFileName));
}

void MailLink::send(const MailNotice& notice)
{
    MailNotice handed = notice;
    // The crash entry was logged a few lines before the relaunch that precedes the notice.
    for (const QString& line : m_context.log.recentLines()) {
        if (line.contains(QLatin1String(" Crash - Restarting "))) {
            handed.entry = line;
            break;
        }
    }
    if (handed.entry.isEmpty())
        handed.entry = EventLog::prefix(m_context.platform.clock.now()) + QStringLiteral("Restarted");
    m_notifier.sendNotice(handed);
}
