// Runs that are meant to end: the pre-run command, one-shot lines and update tools, and the
// wait before a scheduled start.
#include "supervisor/supervision/lifecycle/server_lifecycle.h"

#include <QScopedValueRollback>

#include "common/text/folder_names.h"
#include "platform/error_report.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"

bool isOneShotTool(const QString& line)
{
    const QString upper = line.toUpper();
    return upper.contains(QLatin1String("ZELTUPDATE")) || upper.contains(QLatin1String("TK_REINSTALL.EXE"))
           || runsProgram(line, QStringLiteral("ZIVERIVORUZARE.EXE"));
}

bool ServerLifecycle::waitBeforeScheduledStart()
{
    // Counted as a restart under way, so stop.cmd and disable mode act on it.
    const QScopedValueRollback<bool> pending(m_restartPending, true);
    return waitRestartDelay();
}

bool ServerLifecycle::plannedRunEnded() const
{
    // A held-back line means the pre-run command ran; a queued line, that a one-shot ran in the
    // server's place.
    return !m_lineAfterPreRun.isEmpty() || m_parts.commandLine.hasQueued()
           || isOneShotTool(expandKeywords(m_context.state.commandLine()));
}

QString ServerLifecycle::finishedText() const
{
    QString text = QStringLiteral("Finished: ") + expandKeywords(m_context.state.launchLine());
    if (m_server && !remote())
        text += QStringLiteral(", ") + exitText();
    return text;
}

void ServerLifecycle::keepFolderForQueuedLine()
{
    m_folderOfQueuedLine = currentFolder();
}

void ServerLifecycle::restoreFolderOfQueuedLine()
{
    const QString folder = m_folderOfQueuedLine;
    m_folderOfQueuedLine.clear();
    if (folder.isEmpty())
        return;
    // A line that names its own folder enters it at the launch anyway; one that does not runs
    // where it ran before the one-shot, not in the tool's folder.
    if (const int err = enterFolder(folder))
        m_context.errors.report(failureText(QStringLiteral("enter"), folder, err));
}
