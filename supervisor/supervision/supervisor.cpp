// The coordinator: the shared records, the parts, and how they are wired.
#include "supervisor/supervision/supervisor.h"

#include "platform/event_wait.h"
#include "platform/instance_locks.h"
#include "supervisor/supervision/supervisor_parts.h"

Supervisor::Supervisor(SupervisorPlatform platform, StartupInfo startup, QObject* parent)
    : QObject(parent), m_platform(platform), m_startup(std::move(startup))
{
    m_records = std::make_unique<Records>(*this, platform.clock);
    m_prompter = &m_records->headlessPrompter;
    Records& r = *m_records;
    m_context = std::make_unique<EngineContext>(EngineContext{m_platform, r.state, r.log, r.errors, m_prompter, r.settings,
                                                              r.remoteAccess, r.www, m_paths, m_lifetime});
    m_parts = std::make_unique<Parts>(*this, *m_context);
    wireParts();
}

Supervisor::~Supervisor()
{
    m_platform.instances.release();
}

void Supervisor::wireParts()
{
    Records& r = *m_records;
    Parts& p = *m_parts;
    r.log.setErrorReport(&r.errors);
    r.log.setWriteFileFlag([&r] { return r.settings.writeLogFile != 0; });
    r.settingsFile.loopCrashesChanged = [&p](int lastSlot) { p.pacer.resetCrashList(lastSlot); };

    connect(&r.state, &SupervisorState::commandLineChanged, this, [&p] { p.commandLine.commandLineEdited(); });
    // PROCESS.PID follows every status change: the server's pid while it runs, else 0.
    connect(&r.state, &SupervisorState::statusTextChanged, this,
            [&p, &r] { p.pidFiles.publishServer(r.state.menuStartEnabled() ? 0 : p.lifecycle.pid()); });

    connect(&p.controlFiles, &ControlFiles::showRequested, &p.desktop, &DesktopLink::showWindowWanted);
    connect(&p.controlFiles, &ControlFiles::stopRequested, this, [&p, &r] {
        // A restart waiting out its delay counts as running: the stop abandons it.
        if (r.state.menuStopEnabled() || p.lifecycle.restartPending())
            p.lifecycle.requestStop();
    });
    connect(&p.controlFiles, &ControlFiles::startRequested, this, [&p, &r] {
        if (r.state.menuStartEnabled())
            p.lifecycle.requestStart();
    });
    connect(&p.controlFiles, &ControlFiles::shutDownRequested, this, &Supervisor::shutDown);
    connect(&p.controlFiles, &ControlFiles::disableEntered, this, [&p, &r] {
        if (!r.state.menuStartEnabled() || p.lifecycle.restartPending()) {
            p.watchdog.disarm();
            p.pacer.holdRestarts(true);
            p.lifecycle.stopServer();
        }
    });
    connect(&p.controlFiles, &ControlFiles::disableLeft, this, [&p, &r] {
        if (r.state.menuStartEnabled())
            p.lifecycle.requestStart();
    });

    connect(&p.query, &QueryCheck::ruleBroken, this,
            [this](const Violation& v, bool restartAfter) { onRuleBroken(v.logText, v.statusText, restartAfter); });
    connect(&p.query, &QueryCheck::mapReported, this,
            [&p, &r](const QString& map) {
                r.state.setReportedMap(map);
                p.commandLine.setKeyword(QStringLiteral("*TKAUTOMAP*"), map);
            });
    connect(&p.pacer, &RestartPacer::runtimeMinute, this, &Supervisor::onRuntimeMinute);
    // The metrics record rides on the schedule's tick: no wake-up of its own.
    connect(&p.schedule.tickTimer, &BeatTimer::timeout, this, [&p] { p.web.writeMetricsRecord(); });
    connect(&p.handOver, &HandOver::handedOver, this, &Supervisor::shutDown);
}

void Supervisor::setPrompter(Prompter* prompter)
{
    m_prompter = prompter ? prompter : &m_records->headlessPrompter;
    m_records->errors.setPrompter(*m_prompter);
}

void Supervisor::onRuleBroken(const QString& entry, const QString& statusText, bool restartAfter)
{
    m_records->log.append(entry);
    lifecycle().requestStop();
    waitSeconds(2);
    if (ended())
        return;
    if (restartAfter) {
        pacer().countRestartBy(RestartCause::Rule);
        lifecycle().requestStart();
    }
    m_records->state.setStatusText(statusText);
}

void Supervisor::onRuntimeMinute()
{
    ServerLifecycle& server = lifecycle();
    // Nothing runs to be restarted, or a start is on its way already.
    if (server.startUnderWay() || server.stopping() || m_records->state.menuStartEnabled())
        return;
    if (pacer().runtimeMinutePassed()) {
        pacer().countRestartBy(RestartCause::Forced);
        server.stopServer();
        server.launchServer();
        pacer().resetRuntime();
    }
}

void EngineContext::waitSeconds(int seconds) const
{
    while (seconds > 0 && !lifetime.ended) {
        const int step = std::min(seconds, 20);
        platform.wait.waitWithEvents(step * 1000);
        seconds -= step;
    }
}

void Supervisor::waitSeconds(int seconds)
{
    m_context->waitSeconds(seconds);
}

SupervisorState& Supervisor::state() { return m_records->state; }
EventLog& Supervisor::log() { return m_records->log; }
ErrorReport& Supervisor::errors() { return m_records->errors; }
SettingsRecord& Supervisor::settings() { return m_records->settings; }
SettingsFile& Supervisor::settingsFile() { return m_records->settingsFile; }
RemoteAccess& Supervisor::remoteAccess() { return m_records->remoteAccess; }
WwwConfig& Supervisor::wwwConfig() { return m_records->www; }

ServerLifecycle& Supervisor::lifecycle() { return m_parts->lifecycle; }
RestartPacer& Supervisor::pacer() { return m_parts->pacer; }
ResourceLimits& Supervisor::limits() { return m_parts->limits; }
Watchdog& Supervisor::watchdog() { return m_parts->watchdog; }
ControlFiles& Supervisor::controlFiles() { return m_parts->controlFiles; }
QueryCheck& Supervisor::query() { return m_parts->query; }
WindowCheck& Supervisor::windows() { return m_parts->windows; }
ServerCommandLine& Supervisor::commandLine() { return m_parts->commandLine; }
HandOver& Supervisor::handOver() { return m_parts->handOver; }
WebLink& Supervisor::web() { return m_parts->web; }
ScheduleLink& Supervisor::scheduleLink() { return m_parts->scheduleLink; }
Schedule& Supervisor::schedule() { return m_parts->schedule; }
TelnetClient& Supervisor::telnet() { return m_parts->telnet; }
MailNotifier& Supervisor::mail() { return m_parts->mailNotifier; }
DesktopLink& Supervisor::desktop() { return m_parts->desktop; }
