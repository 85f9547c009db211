// The stop, and what happens when the server has ended.
#include "supervisor/supervision/lifecycle/server_lifecycle.h"

#include <cstring>

#include <QScopedValueRollback>

#include "common/settings/settings_record.h"
#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/config/server_path.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/links/mail_link.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/telnet/telnet_client.h"

namespace {

constexpr int kGracePollMs = 50;

}  // namespace

void ServerLifecycle::endServerTree(ServerProcess& server)
{
    // A chance to save and exit first; the grace ends early once nothing of the tree is left.
    const int graceMs = m_context.remoteAccess.stopGrace * 1000;
    if (graceMs > 0 && !m_hurryStop && server.terminateTree() > 0) {
        // Says how long a stop may take: a second TERM, INT or QUIT cuts it short.
        m_context.log.append(QStringLiteral("Stopping ") + serverProgramName() + QStringLiteral(": up to ")
                             + QString::number(m_context.remoteAccess.stopGrace) + QStringLiteral(" s for it to exit"));
        for (int waited = 0; waited < graceMs && !m_hurryStop && !m_context.ended() && server.treeAlive(); waited += kGracePollMs)
            m_context.platform.wait.waitWithEvents(kGracePollMs);
    }
    server.killTree();
    server.waitForExit(1000);
    m_context.platform.processes.reapOrphans();
}

QString ServerLifecycle::serverProgramName() const
{
    const QString word = firstWordOf(m_parts.commandLine.launched()).text;
    const QString name = word.mid(word.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? QStringLiteral("the server") : name;
}

void ServerLifecycle::hurryStop()
{
    if (m_stopping)
        stopServer();
}

void ServerLifecycle::stopServer()
{
    SupervisorState& state = m_context.state;
    ++m_stopsGiven;
    // A pre-run command stopped before its end leaves no held-back line: the next launch starts
    // over with the line then in force.
    m_lineAfterPreRun.clear();
    // A stop during another stop's grace (the tear-down of a stop signal) does not wait again.
    if (m_stopping) {
        m_hurryStop = true;
        if (m_server) {
            m_server->killTree();
            m_server->waitForExit(1000);
        }
        return;
    }
    state.setStatusText(QStringLiteral("Stopping Program..."));
    if (m_context.settings.restartMins != 0) {
        m_parts.pacer.disarmRuntimeLimit();
        m_parts.watchdog.disarm();
    }
    const bool remoteServer = remote();
    if (remoteServer) {
        m_parts.telnet.queueCommand(QStringLiteral("STOP"));
    } else if (m_server) {
        // The whole tree goes: a server's helpers must not outlive it. Failures mean it is gone.
        const QScopedValueRollback<bool> stopping(m_stopping, true);
        endServerTree(*m_server);
        m_hurryStop = false;
    }
    if (remoteServer || state.menuStopEnabled()) {
        if (!remoteServer) {
            m_parts.windows.scanWindows(m_pid);
            state.setStatusText(QStringLiteral("Killing Tree."));
            m_context.platform.wait.runPendingEvents();
            state.setStatusText(QStringLiteral("Tree Killed"));
        }
    }
    state.setMenuStartEnabled(true);
    state.setMenuStopEnabled(false);
    m_context.log.append(QStringLiteral("Closed program "));
    m_parts.pidFiles.forgetLaunch();
    state.setStatusText(QStringLiteral("Program Stopped"));
    m_parts.schedule.runHooks(QStringLiteral("Stop"));
}

void ServerLifecycle::requestStart()
{
    // A start while one is under way is no second launch: it only takes back a stop given
    // meanwhile, so the start under way goes ahead.
    if (startUnderWay()) {
        m_parts.pacer.holdRestarts(false);
        m_context.log.append(QStringLiteral("Start requested while the server is being started: no second launch"));
        return;
    }
    launchServer();
    m_parts.pacer.holdRestarts(false);
}

void ServerLifecycle::requestStop()
{
    m_parts.watchdog.disarm();
    m_parts.pacer.holdRestarts(true);
    stopServer();
}

void ServerLifecycle::endSeen()
{
    if (m_serverRanMs < 0)
        m_serverRanMs = m_launchClock.elapsed();
}

void ServerLifecycle::onServerExited()
{
    SupervisorState& state = m_context.state;
    EventLog& log = m_context.log;
    const SettingsRecord& settings = m_context.settings;
    RestartPacer& pacer = m_parts.pacer;
    const QScopedValueRollback<bool> pending(m_restartPending, true);
    state.setMenuStartEnabled(true);
    state.setMenuStopEnabled(false);
    m_parts.watchdog.forgetServerExit();
    // A planned end is no crash: it is not counted, mailed or logged as one.
    const bool planned = plannedRunEnded();
    // A box the window check was closing when the server went counts as the dialog's doing.
    RestartCause cause = pacer.takeEndCause();
    if (cause == RestartCause::Crash && (m_parts.windows.serverDialogSeen() || m_parts.windows.serverDialogCycles() > 0))
        cause = RestartCause::Dialog;
    // Logged at the end itself, before the hooks and the restart delay, so its time is the
    // crash's and a stop during the delay cannot drop it.
    logServerEnd();
    // Whatever the server left behind goes with it, before anything new is started.
    if (m_server && m_server->treeAlive())
        endServerTree(*m_server);
    m_server.reset();
    m_parts.pidFiles.forgetLaunch();
    m_parts.watchdog.disarm();

    m_parts.schedule.runHooks(QStringLiteral("stop"));

    if (!planned && settings.loopMins > 0 && settings.loopCrashes > 0 && pacer.recentCrashes() == settings.loopCrashes) {
        state.setStatusText(QStringLiteral("Loop Crashing"));
        pacer.holdForLoopCrash();
        log.append(QStringLiteral("Crash - Restart disable (") + QString::number(settings.loopCrashes)
                   + QStringLiteral(" Crashes in ") + QString::number(settings.loopMins) + QStringLiteral(" mins)"));
        pacer.clearCrashes();
    }
    if (pacer.restartsOff()) {
        // Stays stopped and says so: no forced restart later, and PROCESS.PID back to 0.
        pacer.disarmRuntimeLimit();
        if (state.statusText() != QLatin1String("Loop Crashing"))
            state.setStatusText(QStringLiteral("Program Stopped"));
        return;
    }

    waitRestartDelay();
    if (m_context.ended())
        return;
    // A stop or disable order during the delay abandons the restart.
    if (pacer.restartsOff())
        return;

    if (!planned) {
        pacer.recordCrash();
        log.append(QStringLiteral("Crash - Restarting ") + maskSecrets(expandKeywords(state.launchLine())));
        pacer.countRestart();
        pacer.countRestartBy(cause);
    }
    m_restartPending = false;
    state.setStatusText(QStringLiteral("Program Restarting"));

    relaunchAfterExit();
    if (m_context.ended() || planned)
        return;
    m_parts.mail.noticeRestart();
}

void ServerLifecycle::relaunchAfterExit()
{
    ServerCommandLine& commandLine = m_parts.commandLine;
    if (commandLine.hasQueued()) {
        commandLine.takeQueued();
        restoreFolderOfQueuedLine();
    } else if (const QString command = m_parts.schedule.restartCommand(); !command.isEmpty()) {
        QString order = command;
        m_parts.schedule.executeCommand(order);
        return;
    }
    // The line as written: the launch line of a reinstall is the copy that replaced it.
    // An update tool or a reinstall copy that has ended has done its work.
    if (!isOneShotTool(expandKeywords(m_context.state.commandLine())))
        launchServer();
}

bool ServerLifecycle::waitRestartDelay()
{
    const int delay = m_context.settings.restartDelay;
    if (delay <= 0)
        return true;
    const Clock& clock = m_context.platform.clock;
    auto secondsNow = [&clock] { return clock.now().time().msecsSinceStartOfDay() / 1000; };
    const int noted = secondsNow();
    const quint64 stops = m_stopsGiven;
    for (;;) {
        if (m_stopsGiven != stops || m_context.ended())
            return false;
        const int now = secondsNow();
        if (now >= noted + delay || now < noted)
            return true;
        m_context.platform.wait.waitWithEvents(1);
        m_context.platform.wait.runPendingEvents();
    }
}

void ServerLifecycle::logServerEnd()
{
    if (m_endLogged || !m_server)
        return;
    const QString cause = plannedRunEnded() ? finishedText() : endText();
    if (cause.isEmpty())
        return;
    m_endLogged = true;
    m_context.log.append(cause);
}

QString ServerLifecycle::endText() const
{
    if (!m_server || remote())
        return QString();
    const qint64 ran = m_serverRanMs >= 0 ? m_serverRanMs : m_launchClock.elapsed();
    return QStringLiteral("Server ended: ") + exitText() + QStringLiteral(" after ") + runTimeText(ran);
}

QString ServerLifecycle::exitText() const
{
    QString how;
    if (m_adopted) {
        how = QStringLiteral("exit status unknown (taken over, not started by this supervisor)");
    } else if (const int sig = m_server->exitSignal(); sig > 0) {
        const char* name = sigabbrev_np(sig);
        how = QStringLiteral("killed by signal ") + QString::number(sig)
              + (name ? QStringLiteral(" (SIG") + QLatin1String(name) + QLatin1Char(')') : QString());
    } else {
        how = QStringLiteral("exit code ") + QString::number(m_server->exitCode());
    }
    return how;
}

void ServerLifecycle::closeRemoteHost()
{
    // The server on the Linux host goes down with the supervisor, as a local one does: the stop
    // queued by the tear-down is carried out before the connection closes.
    TelnetClient& telnet = m_parts.telnet;
    const Clock& clock = m_context.platform.clock;
    const QDateTime until = clock.now().addMSecs(kRemoteStopAtExitMs);
    const auto serverThere = [this, &telnet] {
        return !remotePid().isEmpty() || telnet.state() == TelnetClient::CdSent || telnet.state() == TelnetClient::StartSent;
    };
    while (telnet.stopPending() && serverThere() && !telnet.unreachable() && clock.now() < until)
        m_context.platform.wait.waitWithEvents(100);
    telnet.closeConnection();
}
