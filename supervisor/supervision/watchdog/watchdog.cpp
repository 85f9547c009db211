// The watchdog cycle.
#include "supervisor/supervision/watchdog/watchdog.h"

#include <QTimer>

#include "common/settings/settings_limits.h"
#include "common/settings/settings_record.h"
#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "supervisor/config/keywords.h"
#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/lifecycle/resource_limits.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/telnet/telnet_client.h"

namespace {

// The wait's own "timed out" value, as the dump summary shows it.
constexpr int kWaitTimedOut = 258;

}  // namespace

Watchdog::Watchdog(const EngineContext& context, const WatchdogParts& parts, QObject* parent)
    : QObject(parent), m_context(context), m_parts(parts)
{
    connect(&m_timer, &BeatTimer::timeout, this, &Watchdog::runCycle);
}

Watchdog::~Watchdog() = default;

void Watchdog::arm()
{
    m_timer.setInterval(checkIntervalWithinLimits(m_context.settings.checkIntervalMs));
    m_timer.start();
}

void Watchdog::followInterval()
{
    // The dialog's box takes intervals the watchdog must not run at (it accepts 1 s while typed).
    const int interval = checkIntervalWithinLimits(m_context.settings.checkIntervalMs);
    if (m_timer.isActive() && m_timer.interval() != interval)
        m_timer.setInterval(interval);
}

void Watchdog::resetForLaunch()
{
    m_cycles = 0;
    m_frozenCycles = 0;
}

void Watchdog::runCycle()
{
    ServerLifecycle& lifecycle = m_parts.lifecycle;
    if (m_inCycle || lifecycle.stopping())
        return;
    // The last start failed: tried again once per interval, as a start and not as a crash.
    if (lifecycle.retryingStart()) {
        if (m_parts.pacer.restartsOff())
            m_timer.stop();
        else
            lifecycle.launchServer();
        return;
    }
    m_inCycle = true;
    if (m_cycles < 50)
        ++m_cycles;
    const bool local = !lifecycle.remote();

    if (local) {
        m_parts.windows.scanForCycle(lifecycle.pid(), lifecycle.server());
    } else {
        if (m_parts.telnet.state() < TelnetClient::Idle)
            m_parts.telnet.logIn(m_context.settings.telnetUser, m_context.settings.telnetPassword);
        m_parts.telnet.queueCommand(QStringLiteral("CHECK"));
    }

    checkQueryFailures();
    if (m_context.settings.frozenCheckOff == 0 && local)
        checkFrozenWindow();

    if (local)
        m_parts.windows.closeChosenDialog();

    bool ended = false;
    ServerProcess* server = lifecycle.server();
    if (local) {
        // No wait: the exit notifier starts a cycle as soon as a server that ran a whole interval
        // ends, and one that ended sooner is found here at the next cycle.
        ended = !server || server->waitForExit(0);
        if (ended)
            lifecycle.endSeen();
        // A server found running has no exit code yet: asking would poll it a second time.
        m_lastExitCode = !server ? 0 : ended ? server->exitCode() : kExitCodeRunning;
        m_lastWaitResult = ended ? 0 : kWaitTimedOut;
        m_context.platform.processes.reapOrphans();
    }

    m_parts.windows.writeDumpSummary(m_lastExitCode, m_lastWaitResult);

    // A start on a Linux host has no pid until the host reports one.
    if (!local && lifecycle.remotePid().isEmpty())
        m_context.state.setStatusText(QStringLiteral("Program Starting"));
    else if (!local || !ended)
        m_context.state.setStatusText(QStringLiteral("Program Running.(")
                                      + (local ? QString::number(lifecycle.pid()) : lifecycle.remotePid()) + QLatin1Char(')'));

    if (local && !ended && server) {
        lifecycle.applyAffinity();
        m_parts.limits.applyPriority(*server, m_cycles);
    }

    const bool alive = !local || !ended || (m_parts.query.launcherMayExit() && m_lastExitCode == kExitCodeRunning);
    if (!alive)
        lifecycle.onServerExited();
    m_inCycle = false;
    if (m_context.ended())
        return;
    m_parts.query.runQueryCheck();
}

void Watchdog::checkQueryFailures()
{
    const SettingsRecord& settings = m_context.settings;
    const QueryFacts facts = m_parts.query.facts();
    if (settings.queryDisabled != 0 || (m_cycles <= 40 && facts.replyCount == 0) || facts.unansweredQueries <= settings.maxQueryFails)
        return;
    if (facts.failureStage < 2) {
        m_context.log.append(QStringLiteral("Frozen - Query Checks failed - Force close ")
                             + maskSecrets(expandKeywords(m_context.state.launchLine())));
        m_parts.pacer.markEndCause(RestartCause::Query);
        m_parts.lifecycle.stopServer();
        m_parts.query.setFailureStage(m_parts.query.facts().failureStage + 1);
    } else if (facts.failureStage == 2) {
        m_parts.query.setFailureStage(3);
        m_context.log.append(QStringLiteral("Query Checking failure? Query restart disabled"));
    }
}

void Watchdog::checkFrozenWindow()
{
    // A server without a window, or whose window cannot be asked, is never taken for frozen.
    const WindowId window = m_parts.windows.serverWindow();
    const PingResult ping = window ? m_context.platform.desktop.ping(window, 1000) : PingResult::NotSupported;
    if (ping == PingResult::NoAnswer)
        ++m_frozenCycles;
    else
        m_frozenCycles = 0;
    if (m_cycles > 40 && m_frozenCycles >= 5) {
        m_context.log.append(QStringLiteral("Config-Exta check ") + plainNumber(m_context.settings.frozenCheckOff));
        m_context.log.append(QStringLiteral("tpid ") + m_parts.lifecycle.remotePid());
        m_context.log.append(QStringLiteral("Frozen - Force close ") + maskSecrets(expandKeywords(m_context.state.launchLine())));
        m_parts.pacer.markEndCause(RestartCause::Freeze);
        m_parts.lifecycle.stopServer();
    }
}

void Watchdog::watchServerExit()
{
    m_exitNotifier.reset();
    ServerProcess* server = m_parts.lifecycle.server();
    if (!m_fastCrashDetection || !server || server->exitNotifierFd() < 0)
        return;
    m_exitNotifier = std::make_unique<QSocketNotifier>(server->exitNotifierFd(), QSocketNotifier::Read);
    connect(m_exitNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // The descriptor stays readable once the process has ended: one cycle is enough.
        m_exitNotifier->setEnabled(false);
        m_parts.lifecycle.exitSeen();
        // The end is logged as it happens, also when its handling waits for the next cycle; an
        // end we brought about (a stop under way, checks off) is logged by whoever handles it.
        if (m_timer.isActive() && !m_parts.lifecycle.stopping())
            m_parts.lifecycle.logServerEnd();
        // Only a server that had run for a whole interval comes back at once; one that ended
        // sooner waits for the regular cycle, so a crash loop turns no faster than the interval.
        if (m_parts.lifecycle.ranMs() < m_timer.interval())
            return;
        if (m_timer.isActive())
            QTimer::singleShot(0, this, [this] {
                if (m_timer.isActive())
                    runCycle();
            });
    });
}
