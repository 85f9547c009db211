// What the desktop's menus ask of the engine, and the autorun slot named on the command line.
#include "platform/prompter.h"
#include "platform/registry_store.h"
#include "supervisor/config/autorun_slots.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::instanceFolderFromSlot()
{
    const int slot = autorun::slotFromCommandLine(m_commandLine);
    if (slot == 0)
        return;
    // A slot that is empty or names no folder leaves the working folder as the instance folder:
    // files of an instance never land in a folder made up from a broken value.
    const std::optional<QString> folder = autorun::instanceFolderOf(autorun::slotValue(m_platform.registry, slot));
    if (!folder) {
        m_errors.report(QStringLiteral("/TK%1: the autorun slot names no instance folder (the working folder is used)").arg(slot));
        return;
    }
    m_instanceFolder = *folder;
    m_state.setInstanceFolderText(QStringLiteral("Config Dir: ") + m_instanceFolder);
}

void Supervisor::hideServerWindow()
{
    // Before the first launch no window is the server's (windows of unknown owners say pid 0).
    if (serverPid == 0)
        return;
    if (const WindowId window = windowOfProcess(serverPid))
        m_platform.desktop.showWindow(window, ShowMode::Hidden);
}

void Supervisor::showServerWindow()
{
    // Minimised, then restored: this brings back a window that was hidden.
    const WindowId window = serverPid == 0 ? 0 : windowOfProcess(serverPid);
    if (window == 0)
        return;
    m_platform.desktop.demandAttention(window);
    m_platform.desktop.showWindow(window, ShowMode::Minimized);
    m_platform.desktop.showWindow(window, ShowMode::Normal);
    m_platform.desktop.demandAttention(window);
}

void Supervisor::explainSelfUpdate()
{
    m_prompter->ask(QStringLiteral("Tallowick"), QStringLiteral("Please use tkcontrol to update tallowick"),
                    PromptButtons::Ok, PromptIcon::Information, PromptAnswer::Ok);
}

void Supervisor::reloadSchedule()
{
    reload();
}
