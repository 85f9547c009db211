// The watchdog: one cycle per interval, crash handling, forced restarts and the crash-time list.

#include <cstring>

#include <QCoreApplication>
#include <QScopedValueRollback>

#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/supervision/priority_class.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::requestStart()
{
    // A start while one is under way is no second launch: it only takes back a stop given
    // meanwhile, so the start under way goes ahead.
    if (startUnderWay()) {
        restartsHeld = false;
        m_log.append(QStringLiteral("Start requested while the server is being started: no second launch"));
        return;
    }
    launchServer();
    restartsHeld = false;
}

void Supervisor::requestStop()
{
    cycleTimer.stop();
    restartsHeld = true;
    stopServer();
}

void Supervisor::runCycle()
{
    // A cycle may wait (restart delay, launch); the exit notifier must not start a second one.
    if (m_inCycle || m_stopping)
        return;
    // The last start failed: tried again once per interval, as a start and not as a crash.
    if (m_retryStart) {
        if (restartsHeld || restartsOffByOption)
            cycleTimer.stop();
        else
            launchServer();
        return;
    }
    m_inCycle = true;
    dialogToClose = 0;
    if (tickCount < 50)
        ++tickCount;
    const bool local = !linuxMode();

    if (local) {
        serverDialogSeen = false;
        foreignDialogSeen = false;
        scanWindows();
        foreignDialogCycles = foreignDialogSeen ? std::min(foreignDialogCycles + 1, 200) : 0;
        if (serverDialogSeen) {
            serverDialogCycles = std::min(serverDialogCycles + 1, 200);
        } else if (serverDialogCycles > 0) {
            m_log.append(QStringLiteral("CLevel-") + plainNumber(serverDialogCycles));
            serverDialogCycles = 0;
        }
    } else {
        logIn();
        queueCommand(QStringLiteral("CHECK"));
    }

    if (m_settings.queryDisabled == 0 && !(tickCount <= 40 && replyCount == 0)
        && unansweredQueries > m_settings.maxQueryFails) {
        if (queryFailureStage < 2) {
            m_log.append(QStringLiteral("Frozen - Query Checks failed - Force close ")
                           + expandKeywords(m_state.launchLine()));
            stopServer();
            ++queryFailureStage;
        } else if (queryFailureStage == 2) {
            queryFailureStage = 3;
            m_log.append(QStringLiteral("Query Checking failure? Query restart disabled"));
        }
    }

    if (m_settings.frozenCheckOff == 0 && local) {
        // A server without a window, or whose window cannot be asked, is never taken for frozen.
        const PingResult ping = serverWindow ? m_platform.desktop.ping(serverWindow, 1000) : PingResult::NotSupported;
        if (ping == PingResult::NoAnswer)
            ++frozenCount;
        else
            frozenCount = 0;
        if (tickCount > 40 && frozenCount >= 5) {
            m_log.append(QStringLiteral("Config-Exta check ") + plainNumber(m_settings.frozenCheckOff));
            m_log.append(QStringLiteral("tpid ") + linuxPid());
            m_log.append(QStringLiteral("Frozen - Force close ") + expandKeywords(m_state.launchLine()));
            stopServer();
        }
    }

    if (local && dialogToClose != 0)
        m_platform.desktop.closeWindow(dialogToClose);

    bool ended = false;
    if (local) {
        lblStillRunningVisible = !lblStillRunningVisible;
        // No wait: the exit notifier starts a cycle as soon as a server that ran a whole interval
        // ends, and one that ended sooner is found here at the next cycle.
        ended = !m_server || m_server->waitForExit(0);
        if (ended && m_serverRanMs < 0)
            m_serverRanMs = m_launchClock.elapsed();
        lastExitCode = m_server ? m_server->exitCode() : 0;
        lastWaitResult = ended ? 0 : 258;  // the wait's own "timed out" value
        m_platform.processes.reapOrphans();
    }

    writeDumpSummary();

    if (!local || !ended)
        m_state.setStatusText(QStringLiteral("Program Running.(") + (local ? QString::number(serverPid) : linuxPid()) + QLatin1Char(')'));

    if (local && !ended) {
        applyAffinity();
        const bool soft = tickCount < 30 && m_settings.softStartOff == 0 && m_canRaisePriority;
        const std::optional<PriorityClass> priority =
            soft || m_settings.priority == 1 ? PriorityClass::Idle : priorityClassOf(m_settings.priority);
        // Threads the server makes later inherit the class: it is applied again only when it changes.
        if (priority && m_server && priority != m_appliedPriority) {
            m_appliedPriority = priority;
            warnRefusedOnce(m_priorityWarned, QStringLiteral("Priority change refused: "), m_server->setPriority(*priority));
        }
    }

    const bool alive = !local || !ended || (queryKind == 8 && lastExitCode == kStillActive);
    if (!alive)
        onServerExited();
    m_inCycle = false;
    if (m_ended)
        return;
    runQueryCheck();
}

void Supervisor::onServerExited()
{
    const QScopedValueRollback<bool> pending(m_restartPending, true);
    m_state.setMenuStartEnabled(true);
    m_state.setMenuStopEnabled(false);
    m_exitNotifier.reset();
    const QString cause = serverEndText();
    // Whatever the server left behind goes with it, before anything new is started.
    if (m_server && m_server->treeAlive())
        endServerTree(*m_server);
    m_server.reset();
    removeLaunchRecord();
    lblStillRunning = QStringLiteral("Finished");
    lblStillRunningVisible = true;
    cycleTimer.stop();

    runHooks(QStringLiteral("stop"));

    if (m_settings.loopMins > 0 && m_settings.loopCrashes > 0 && LoopCrashing(QString()) == m_settings.loopCrashes) {
        m_state.setStatusText(QStringLiteral("Loop Crashing"));
        restartsHeld = true;
        m_log.append(QStringLiteral("Crash - Restart disable (") + QString::number(m_settings.loopCrashes)
                       + QStringLiteral(" Crashes in ") + QString::number(m_settings.loopMins) + QStringLiteral(" mins"));
        LoopCrashing(QStringLiteral("clear"));
    }
    if (restartsHeld || restartsOffByOption) {
        // Stays stopped and says so: no forced restart later, and PROCESS.PID back to 0.
        runtimeLimitTimer.stop();
        if (m_state.statusText() != QLatin1String("Loop Crashing"))
            m_state.setStatusText(QStringLiteral("Program Stopped"));
        if (!cause.isEmpty())
            m_log.append(cause);
        return;
    }

    restartDelay();
    if (m_ended)
        return;
    // A stop or disable order during the delay abandons the restart.
    if (restartsHeld || restartsOffByOption)
        return;

    LoopCrashing(QStringLiteral("Add"));
    m_log.append(QStringLiteral("Crash - Restarting ") + expandKeywords(m_state.launchLine()));
    if (!cause.isEmpty())
        m_log.append(cause);
    m_restartPending = false;
    ++restartCount;
    ++restartsToday;
    m_state.setStatusText(QStringLiteral("Program Restarting"));

    bool relaunch = true;
    if (!pendingCommandLine.isEmpty()) {
        const QString next = pendingCommandLine;
        pendingCommandLine.clear();
        remoteStatusText = pendingStatusText;
        pendingStatusText.clear();
        m_state.setCommandLine(next);
    } else if (const QString command = restartCommand(); !command.isEmpty()) {
        executeCommand(command);
        relaunch = false;
    }

    if (relaunch) {
        // The line as written: the launch line of a reinstall is the copy that replaced it.
        const QString line = expandKeywords(m_state.commandLine());
        const QString upper = line.toUpper();
        // An update tool or a reinstall copy that has ended has done its work.
        const bool tool = upper.contains(QLatin1String("ZELTUPDATE")) || upper.contains(QLatin1String("TK_REINSTALL.EXE"))
                          || runsProgram(line, QStringLiteral("ZIVERIVORUZARE.EXE"));
        if (!tool)
            launchServer();
    }
    if (m_ended)
        return;

    if (!m_settings.smtpServer.isEmpty()) {
        MailNotice notice;
        notice.server = m_settings.smtpServer;
        notice.user = m_settings.emailUser;
        notice.password = m_settings.emailPassword;
        notice.address = m_settings.emailAddress;
        const QString folderName = m_instanceFolder.mid(m_instanceFolder.lastIndexOf(QLatin1Char('/')) + 1);
        notice.subject = QStringLiteral("Tallowick: Restarted Server (") + folderName + QStringLiteral(") ")
                         + remoteAccess.ip + QLatin1Char(':') + QString::number(remoteAccess.port);
        const QString crlf = QStringLiteral("\r\n");
        if (m_settings.emailLog == 0) {
            notice.body = QStringLiteral("Tallowick: restarted ") + expandKeywords(m_state.launchLine()) + crlf;
        } else {
            notice.body = QStringLiteral("Tallowick has restarted your server.") + crlf
                          + QStringLiteral("Total restarts:") + plainNumber(restartCount) + crlf
                          + QStringLiteral("Restarts Today:") + plainNumber(restartsToday) + crlf
                          + QStringLiteral("Command run: ") + expandKeywords(m_state.commandLine()) + crlf
                          + QStringLiteral(" \rLast events:") + crlf;
            for (const QString& line : m_log.recentLines())
                notice.body += line + crlf;
        }
        // The notice shows the command line as the log does: without its passwords.
        notice.body = maskSecrets(notice.body);
        sendNotice(notice);
    }
}

void Supervisor::restartDelay()
{
    if (m_settings.restartDelay <= 0)
        return;
    auto secondsNow = [this] { return m_platform.clock.now().time().msecsSinceStartOfDay() / 1000; };
    const int noted = secondsNow();
    for (;;) {
        const int now = secondsNow();
        if (now >= noted + m_settings.restartDelay || now < noted || m_ended)
            return;
        m_platform.wait.waitWithEvents(1);
        m_platform.wait.runPendingEvents();
    }
}

void Supervisor::onRuntimeMinute()
{
    // Nothing runs to be restarted, or a start is on its way already.
    if (startUnderWay() || m_stopping || m_state.menuStartEnabled())
        return;
    ++forcedRestartMins;
    if (m_settings.restartMins != 0 && forcedRestartMins == m_settings.restartMins) {
        stopServer();
        launchServer();
        forcedRestartMins = 0;
    }
}

int Supervisor::LoopCrashing(const QString& DoCmd)
{
    if (m_settings.loopMins == 0)
        return -1;
    const int last = m_settings.loopCrashes;
    // The list is sized by the settings; a list that is too short grows rather than overflows.
    if (static_cast<int>(crashTimes.size()) < last + 2)
        crashTimes.resize(static_cast<size_t>(last + 2), 0);
    const QString command = DoCmd.toUpper();
    if (command == QLatin1String("ADD")) {
        bool placed = false;
        for (int i = 0; i <= last && !placed; ++i) {
            if (crashTimes[static_cast<size_t>(i)] == 0) {
                crashTimes[static_cast<size_t>(i)] = 1;
                placed = true;
            }
        }
        if (!placed)
            crashTimes[static_cast<size_t>(last + 1)] = 1;
    } else if (command == QLatin1String("CLEAR")) {
        for (int i = 0; i <= last; ++i)
            crashTimes[static_cast<size_t>(i)] = 0;
    } else if (command == QLatin1String("UPDATE")) {
        for (int i = 0; i <= last; ++i) {
            qint16& slot = crashTimes[static_cast<size_t>(i)];
            if (slot != 0 && ++slot > m_settings.loopMins + 1)
                slot = 0;
        }
    }
    int count = 0;
    for (int i = 0; i <= last; ++i)
        count += crashTimes[static_cast<size_t>(i)] != 0;
    return count;
}

void Supervisor::watchServerExit()
{
    m_exitNotifier.reset();
    if (!fastCrashDetection || !m_server || m_server->exitNotifierFd() < 0)
        return;
    m_exitNotifier = std::make_unique<QSocketNotifier>(m_server->exitNotifierFd(), QSocketNotifier::Read);
    connect(m_exitNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // The descriptor stays readable once the process has ended: one cycle is enough.
        m_exitNotifier->setEnabled(false);
        m_serverRanMs = m_launchClock.elapsed();
        // Only a server that had run for a whole interval comes back at once; one that ended
        // sooner waits for the regular cycle, so a crash loop turns no faster than the interval.
        if (m_serverRanMs < cycleTimer.interval())
            return;
        if (cycleTimer.isActive())
            QTimer::singleShot(0, this, [this] {
                if (cycleTimer.isActive())
                    runCycle();
            });
    });
}

QString Supervisor::serverEndText() const
{
    if (!m_server || linuxMode())
        return QString();
    QString how;
    if (m_serverAdopted) {
        how = QStringLiteral("exit status unknown (taken over, not started by this supervisor)");
    } else if (const int sig = m_server->exitSignal(); sig > 0) {
        const char* name = sigabbrev_np(sig);
        how = QStringLiteral("killed by signal ") + QString::number(sig)
              + (name ? QStringLiteral(" (SIG") + QLatin1String(name) + QLatin1Char(')') : QString());
    } else {
        how = QStringLiteral("exit code ") + QString::number(m_server->exitCode());
    }
    const qint64 ran = m_serverRanMs >= 0 ? m_serverRanMs : m_launchClock.elapsed();
    return QStringLiteral("Server ended: ") + how + QStringLiteral(" after ") + runTimeText(ran);
}
