// The stop, and the manual tools that ask the server's windows to close.
#include <QCoreApplication>

#include "platform/desktop.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::cmdKill_Click()
{
    m_state.setLabel3(QStringLiteral("Stopping Program..."));
    if (m_settings.RestartMins != 0) {
        RestartTimer.stop();
        tmrRunning.stop();
    }
    if (!linuxPid.isEmpty()) {
        TelnetAddCommand(QStringLiteral("STOP"));
    } else if (m_server) {
        // The whole tree goes: a server's helpers must not outlive it. Failures mean it is gone.
        m_server->killTree();
        m_server->waitForExit(1000);
        m_platform.processes.reapOrphans();
    }
    if (!linuxPid.isEmpty() || m_state.menuStopEnabled()) {
        if (linuxPid.isEmpty()) {
            fEnumWindows();
            m_state.setLabel3(QStringLiteral("Killing Tree."));
            QCoreApplication::processEvents();
            m_state.setLabel3(QStringLiteral("Tree Killed"));
        }
    }
    m_state.setMenuStartEnabled(true);
    m_state.setMenuStopEnabled(false);
    m_log.WriteLog(QStringLiteral("Closed program "));
    m_state.setLabel3(QStringLiteral("Program Stopped"));
    RemoteTK(QStringLiteral("Stop"));
}

WindowId Supervisor::gethWndFromProcessID(qint64 ProcessId)
{
    // Every window counts, the topmost too: the server's own window is often on top.
    for (const TopLevelWindow& w : m_platform.desktop.windows()) {
        if (w.pid == ProcessId)
            return w.id;
    }
    return 0;
}

WindowId Supervisor::gethWndFromTitle(const QString& strAppTitle)
{
    for (const TopLevelWindow& w : m_platform.desktop.windows()) {
        const QString title = w.title.left(80);
        if (!title.isEmpty() && title.contains(strAppTitle))
            return w.id;
    }
    return 0;
}

void Supervisor::DestroyByProcessID(qint64 ProcessId)
{
    WindowId window = gethWndFromProcessID(ProcessId);
    while (window != 0) {
        m_platform.desktop.closeWindow(window);
        const WindowId next = gethWndFromProcessID(ProcessId);
        if (next == window)
            break;
        window = next;
    }
}

void Supervisor::cmdDestroy_Click(const QString& title)
{
    if (title.isEmpty())
        return;
    if (const WindowId window = gethWndFromTitle(title))
        m_platform.desktop.closeWindow(window);
}
