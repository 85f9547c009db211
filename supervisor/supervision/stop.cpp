// The stop, and the manual tools that ask the server's windows to close.
#include <QCoreApplication>
#include <QScopedValueRollback>

#include "platform/desktop.h"
#include "platform/event_wait.h"
#include "supervisor/supervision/supervisor.h"

namespace {

constexpr int kGracePollMs = 50;

}  // namespace

void Supervisor::endServerTree(ServerProcess& server)
{
    // A chance to save and exit first; the grace ends early once nothing of the tree is left.
    const int graceMs = remoteAccess.stopGrace * 1000;
    if (graceMs > 0 && !m_hurryStop && server.terminateTree() > 0) {
        for (int waited = 0; waited < graceMs && !m_hurryStop && !m_ended && server.treeAlive(); waited += kGracePollMs)
            m_platform.wait.PumpWait(kGracePollMs);
    }
    server.killTree();
    server.waitForExit(1000);
    m_platform.processes.reapOrphans();
}

void Supervisor::cmdKill_Click()
{
    // A stop during another stop's grace (the tear-down of a stop signal) does not wait again.
    if (m_stopping) {
        m_hurryStop = true;
        if (m_server) {
            m_server->killTree();
            m_server->waitForExit(1000);
        }
        return;
    }
    m_state.setLabel3(QStringLiteral("Stopping Program..."));
    if (m_settings.RestartMins != 0) {
        RestartTimer.stop();
        tmrRunning.stop();
    }
    const bool remote = linuxMode();
    if (remote) {
        TelnetAddCommand(QStringLiteral("STOP"));
    } else if (m_server) {
        // The whole tree goes: a server's helpers must not outlive it. Failures mean it is gone.
        const QScopedValueRollback<bool> stopping(m_stopping, true);
        endServerTree(*m_server);
        m_hurryStop = false;
    }
    if (remote || m_state.menuStopEnabled()) {
        if (!remote) {
            fEnumWindows();
            m_state.setLabel3(QStringLiteral("Killing Tree."));
            m_platform.wait.runPendingEvents();
            m_state.setLabel3(QStringLiteral("Tree Killed"));
        }
    }
    m_state.setMenuStartEnabled(true);
    m_state.setMenuStopEnabled(false);
    m_log.WriteLog(QStringLiteral("Closed program "));
    removeLaunchRecord();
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
