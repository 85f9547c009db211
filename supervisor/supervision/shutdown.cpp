// Tear-down: the order in which an instance goes away.
#include "supervisor/supervision/supervisor.h"

#include <QDir>

#include "common/text/folder_names.h"
#include "common/text/secret_words.h"
#include "platform/instance_locks.h"
#include "platform/prompter.h"
#include "supervisor/config/keywords.h"
#include "supervisor/supervision/instance_folder/error_mode.h"
#include "supervisor/supervision/supervisor_parts.h"

void Supervisor::shutDown()
{
    // A stop signal during a tear-down (its waits run events) must not start a second one.
    if (m_lifetime.closing)
        return;
    m_lifetime.closing = true;
    Parts& p = *m_parts;

    p.mailNotifier.closeConnection();
    p.desktop.stopTrayRefresh();
    emit p.desktop.trayIconWanted(false);

    p.controlFiles.stop();
    p.watchdog.disarm();
    p.schedule.tickTimer.stop();
    p.pacer.holdRestarts(true);
    // A hand-over, or "No" to closing the server too, leaves the server running.
    if (!p.handOver.due() && !m_leaveRunning)
        p.lifecycle.stopServer();
    enterFolder(m_paths.instanceFolder.isEmpty() ? QStringLiteral("/") : m_paths.instanceFolder);
    log().append(QStringLiteral("Closed Tallowick"));
    emit p.desktop.trayIconWanted(false);
    p.web.stop();
    p.query.closeSockets();
    emit p.desktop.closeDialogsWanted();

    // From here on failures are ignored.
    p.pidFiles.withdrawSupervisor();
    if (p.windows.instanceCount() == 1)
        restoreErrorMode(m_platform.registry);
    m_platform.instances.release();

    p.lifecycle.closeRemoteHost();
    m_lifetime.ended = true;
    emit programEnded();
}

void Supervisor::confirmExit()
{
    // Cancel is the default of both questions: an answer nobody gave (a headless run takes the
    // default, a stray Enter takes the default button) must neither end supervision nor kill a
    // server with players on it. The question is logged, so the admin sees why nothing happened.
    const QString title = QStringLiteral("Tallowick");
    if (state().menuStartEnabled()) {
        const PromptAnswer answer = prompter().ask(title, QStringLiteral("Close Tallowick? "), PromptButtons::OkCancel,
                                                   PromptIcon::Question, PromptAnswer::Cancel);
        if (answer != PromptAnswer::Ok)
            return;
    } else {
        const PromptAnswer answer = prompter().ask(title,
                                                   QStringLiteral("Also close ") + maskSecrets(expandKeywords(state().commandLine())),
                                                   PromptButtons::YesNoCancel, PromptIcon::Question, PromptAnswer::Cancel);
        if (answer == PromptAnswer::Cancel)
            return;
        if (answer == PromptAnswer::No)
            m_leaveRunning = true;
    }
    shutDown();
}
