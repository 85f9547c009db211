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

void Supervisor::Menu_Start_Click()
{
    // A start while one is under way is no second launch: it only takes back a stop given
    // meanwhile, so the start under way goes ahead.
    if (startUnderWay()) {
        DontRestart = false;
        m_log.WriteLog(QStringLiteral("Start requested while the server is being started: no second launch"));
        return;
    }
    cmdCreateProcess_Click();
    DontRestart = false;
}

void Supervisor::Menu_Stop_Click()
{
    tmrRunning.stop();
    DontRestart = true;
    cmdKill_Click();
}

void Supervisor::tmrRunning_Timer()
{
    // A cycle may wait (restart delay, launch); the exit notifier must not start a second one.
    if (m_inCycle || m_stopping)
        return;
    // The last start failed: tried again once per interval, as a start and not as a crash.
    if (m_retryStart) {
        if (DontRestart || NeverRestart)
            tmrRunning.stop();
        else
            cmdCreateProcess_Click();
        return;
    }
    m_inCycle = true;
    errorWindowHandle = 0;
    if (tickCount < 50)
        ++tickCount;
    const bool local = !linuxMode();

    if (local) {
        errorWindowFlag = false;
        foreignErrorWindowFlag = false;
        fEnumWindows();
        foreignErrorWindowLevel = foreignErrorWindowFlag ? std::min(foreignErrorWindowLevel + 1, 200) : 0;
        if (errorWindowFlag) {
            errorWindowLevel = std::min(errorWindowLevel + 1, 200);
        } else if (errorWindowLevel > 0) {
            m_log.WriteLog(QStringLiteral("CLevel-") + plainNumber(errorWindowLevel));
            errorWindowLevel = 0;
        }
    } else {
        TelnetLogin();
        TelnetAddCommand(QStringLiteral("CHECK"));
    }

    if (m_settings.QueryDisable == 0 && !(tickCount <= 40 && replyCount == 0)
        && unansweredQueries > m_settings.MaxQueryFails) {
        if (queryFailureStage < 2) {
            m_log.WriteLog(QStringLiteral("Frozen - Query Checks failed - Force close ")
                           + ProcessedCommandLine(m_state.txtStart()));
            cmdKill_Click();
            ++queryFailureStage;
        } else if (queryFailureStage == 2) {
            queryFailureStage = 3;
            m_log.WriteLog(QStringLiteral("Query Checking failure? Query restart disabled"));
        }
    }

    if (m_settings.ExtraChecks == 0 && local) {
        // A server without a window, or whose window cannot be asked, is never taken for frozen.
        const PingResult ping = serverWindow ? m_platform.desktop.ping(serverWindow, 1000) : PingResult::NotSupported;
        if (ping == PingResult::NoAnswer)
            ++frozenCount;
        else
            frozenCount = 0;
        if (tickCount > 40 && frozenCount >= 5) {
            m_log.WriteLog(QStringLiteral("Config-Exta check ") + plainNumber(m_settings.ExtraChecks));
            m_log.WriteLog(QStringLiteral("tpid ") + linuxPid());
            m_log.WriteLog(QStringLiteral("Frozen - Force close ") + ProcessedCommandLine(m_state.txtStart()));
            cmdKill_Click();
        }
    }

    if (local && errorWindowHandle != 0)
        m_platform.desktop.closeWindow(errorWindowHandle);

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
        m_state.setLabel3(QStringLiteral("Program Running.(") + (local ? QString::number(serverPid) : linuxPid()) + QLatin1Char(')'));

    if (local && !ended) {
        SetCpuAffinity();
        const bool soft = tickCount < 30 && m_settings.SoftStart == 0 && m_canRaisePriority;
        const std::optional<PriorityClass> priority =
            soft || m_settings.Priority == 1 ? PriorityClass::Idle : priorityClassOf(m_settings.Priority);
        // Threads the server makes later inherit the class: it is applied again only when it changes.
        if (priority && m_server && priority != m_appliedPriority) {
            m_appliedPriority = priority;
            warnRefusedOnce(m_priorityWarned, QStringLiteral("Priority change refused: "), m_server->setPriority(*priority));
        }
    }

    const bool alive = !local || !ended || (queryKind == 8 && lastExitCode == kStillActive);
    if (!alive)
        crashHandling();
    m_inCycle = false;
    if (m_ended)
        return;
    queryStep();
}

void Supervisor::crashHandling()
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
    tmrRunning.stop();

    RemoteTK(QStringLiteral("stop"));

    if (m_settings.LoopMins > 0 && m_settings.LoopCrashes > 0 && LoopCrashing(QString()) == m_settings.LoopCrashes) {
        m_state.setLabel3(QStringLiteral("Loop Crashing"));
        DontRestart = true;
        m_log.WriteLog(QStringLiteral("Crash - Restart disable (") + QString::number(m_settings.LoopCrashes)
                       + QStringLiteral(" Crashes in ") + QString::number(m_settings.LoopMins) + QStringLiteral(" mins"));
        LoopCrashing(QStringLiteral("clear"));
    }
    if (DontRestart || NeverRestart) {
        // Stays stopped and says so: no forced restart later, and PROCESS.PID back to 0.
        RestartTimer.stop();
        if (m_state.Label3() != QLatin1String("Loop Crashing"))
            m_state.setLabel3(QStringLiteral("Program Stopped"));
        if (!cause.isEmpty())
            m_log.WriteLog(cause);
        return;
    }

    restartDelay();
    if (m_ended)
        return;
    // A stop or disable order during the delay abandons the restart.
    if (DontRestart || NeverRestart)
        return;

    LoopCrashing(QStringLiteral("Add"));
    m_log.WriteLog(QStringLiteral("Crash - Restarting ") + ProcessedCommandLine(m_state.txtStart()));
    if (!cause.isEmpty())
        m_log.WriteLog(cause);
    m_restartPending = false;
    ++Stats_Restarted;
    ++Stats_RestartsToday;
    m_state.setLabel3(QStringLiteral("Program Restarting"));

    bool relaunch = true;
    if (!pendingCommandLine.isEmpty()) {
        const QString next = pendingCommandLine;
        pendingCommandLine.clear();
        remoteStatusText = pendingStatusText;
        pendingStatusText.clear();
        m_state.setText1(next);
    } else if (const QString command = ScheduleRestartCommand(); !command.isEmpty()) {
        ExecuteCommand(command);
        relaunch = false;
    }

    if (relaunch) {
        // The line as written: the launch line of a reinstall is the copy that replaced it.
        const QString line = ProcessedCommandLine(m_state.Text1());
        const QString upper = line.toUpper();
        // An update tool or a reinstall copy that has ended has done its work.
        const bool tool = upper.contains(QLatin1String("ZELTUPDATE")) || upper.contains(QLatin1String("TK_REINSTALL.EXE"))
                          || runsProgram(line, QStringLiteral("ZIVERIVORUZARE.EXE"));
        if (!tool)
            cmdCreateProcess_Click();
    }
    if (m_ended)
        return;

    if (!m_settings.SMTPServer.isEmpty()) {
        MailNotice notice;
        notice.server = m_settings.SMTPServer;
        notice.user = m_settings.EmailUserName;
        notice.password = m_settings.EmailPassword;
        notice.address = m_settings.EmailAddress;
        const QString folderName = m_instanceFolder.mid(m_instanceFolder.lastIndexOf(QLatin1Char('/')) + 1);
        notice.subject = QStringLiteral("Tallowick: Restarted Server (") + folderName + QStringLiteral(") ")
                         + remoteAccess.ip + QLatin1Char(':') + QString::number(remoteAccess.port);
        const QString crlf = QStringLiteral("\r\n");
        if (m_settings.EmailLog == 0) {
            notice.body = QStringLiteral("Tallowick: restarted ") + ProcessedCommandLine(m_state.txtStart()) + crlf;
        } else {
            notice.body = QStringLiteral("Tallowick has restarted your server.") + crlf
                          + QStringLiteral("Total restarts:") + plainNumber(Stats_Restarted) + crlf
                          + QStringLiteral("Restarts Today:") + plainNumber(Stats_RestartsToday) + crlf
                          + QStringLiteral("Command run: ") + ProcessedCommandLine(m_state.Text1()) + crlf
                          + QStringLiteral(" \rLast events:") + crlf;
            for (const QString& line : m_log.recentLines())
                notice.body += line + crlf;
        }
        // The notice shows the command line as the log does: without its passwords.
        notice.body = maskSecrets(notice.body);
        SendEmail(notice);
    }
}

void Supervisor::restartDelay()
{
    if (m_settings.RestartDelay <= 0)
        return;
    auto secondsNow = [this] { return m_platform.clock.now().time().msecsSinceStartOfDay() / 1000; };
    const int noted = secondsNow();
    for (;;) {
        const int now = secondsNow();
        if (now >= noted + m_settings.RestartDelay || now < noted || m_ended)
            return;
        m_platform.wait.PumpWait(1);
        m_platform.wait.runPendingEvents();
    }
}

void Supervisor::RestartTimer_Timer()
{
    // Nothing runs to be restarted, or a start is on its way already.
    if (startUnderWay() || m_stopping || m_state.menuStartEnabled())
        return;
    ++forcedRestartMins;
    if (m_settings.RestartMins != 0 && forcedRestartMins == m_settings.RestartMins) {
        cmdKill_Click();
        cmdCreateProcess_Click();
        forcedRestartMins = 0;
    }
}

int Supervisor::LoopCrashing(const QString& DoCmd)
{
    if (m_settings.LoopMins == 0)
        return -1;
    const int last = m_settings.LoopCrashes;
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
            if (slot != 0 && ++slot > m_settings.LoopMins + 1)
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
        if (m_serverRanMs < tmrRunning.interval())
            return;
        if (tmrRunning.isActive())
            QTimer::singleShot(0, this, [this] {
                if (tmrRunning.isActive())
                    tmrRunning_Timer();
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
