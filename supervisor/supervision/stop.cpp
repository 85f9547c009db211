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
            m_platform.wait.waitWithEvents(kGracePollMs);
    }
    server.killTree();
    server.waitForExit(1000);
    m_platform.processes.reapOrphans();
}

void Supervisor::stopServer()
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
    m_state.setStatusText(QStringLiteral("Stopping Program..."));
    if (m_settings.restartMins != 0) {
        runtimeLimitTimer.stop();
        cycleTimer.stop();
    }
    const bool remote = linuxMode();
    if (remote) {
        queueCommand(QStringLiteral("STOP"));
    } else if (m_server) {
        // The whole tree goes: a server's helpers must not outlive it. Failures mean it is gone.
        const QScopedValueRollback<bool> stopping(m_stopping, true);
        endServerTree(*m_server);
        m_hurryStop = false;
    }
    if (remote || m_state.menuStopEnabled()) {
        if (!remote) {
            scanWindows();
            m_state.setStatusText(QStringLiteral("Killing Tree."));
            m_platform.wait.runPendingEvents();
            m_state.setStatusText(QStringLiteral("Tree Killed"));
        }
    }
    m_state.setMenuStartEnabled(true);
    m_state.setMenuStopEnabled(false);
    m_log.append(QStringLiteral("Closed program "));
    removeLaunchRecord();
    m_state.setStatusText(QStringLiteral("Program Stopped"));
    runHooks(QStringLiteral("Stop"));
}

WindowId Supervisor::windowOfProcess(qint64 ProcessId)
{
    // Every window counts, the topmost too: the server's own window is often on top.
    for (const TopLevelWindow& w : m_platform.desktop.windows()) {
        if (w.pid == ProcessId)
            return w.id;
    }
    return 0;
}

WindowId Supervisor::windowTitled(const QString& strAppTitle)
{
    for (const TopLevelWindow& w : m_platform.desktop.windows()) {
        const QString title = w.title.left(80);
        if (!title.isEmpty() && title.contains(strAppTitle))
            return w.id;
    }
    return 0;
}

void Supervisor::closeWindowsOf(qint64 ProcessId)
{
    WindowId window = windowOfProcess(ProcessId);
    while (window != 0) {
        m_platform.desktop.closeWindow(window);
        const WindowId next = windowOfProcess(ProcessId);
        if (next == window)
            break;
        window = next;
    }
}

void Supervisor::closeWindowTitled(const QString& title)
{
    if (title.isEmpty())
        return;
    if (const WindowId window = windowTitled(title))
        m_platform.desktop.closeWindow(window);
}
