// Supervisor engine: construction, waits and timers.
#include "supervisor/supervision/supervisor.h"

#include "platform/event_wait.h"
#include "platform/instance_locks.h"
#include "supervisor/supervision/web_link.h"
#include "supervisor/supervision/schedule_link.h"

Supervisor::Supervisor(SupervisorPlatform platform, StartupInfo startup, QObject* parent)
    : QObject(parent),
      m_platform(platform),
      m_startup(std::move(startup)),
      m_log(platform.clock),
      m_headlessPrompter(std::make_unique<LoggingPrompter>(m_log)),
      m_prompter(m_headlessPrompter.get()),
      m_errors(m_log, *m_prompter),
      m_settingsFile(m_settings, m_log, m_errors),
      m_www(m_log, m_errors, [this](const QString& text) { return ReplaceKeywords(text); }),
      m_sockets(m_log),
      m_scheduleLink(std::make_unique<ScheduleLink>(*this)),
      m_schedule(std::make_unique<Schedule>(*m_scheduleLink, platform.clock))
{
    m_log.setErrorReport(&m_errors);
    m_log.setWriteFileFlag([this] { return m_settings.writeLogFile != 0; });
    m_settingsFile.loopCrashesChanged = [this](int lastSlot) { createCrashTimes(lastSlot); };

    controlFileTimer.setInterval(2000);
    trayTimer.setInterval(2000);
    runtimeLimitTimer.setInterval(60000);
    connect(&controlFileTimer, &QTimer::timeout, this, &Supervisor::checkControlFiles);
    connect(&cycleTimer, &QTimer::timeout, this, &Supervisor::runCycle);
    connect(&runtimeLimitTimer, &QTimer::timeout, this, &Supervisor::onRuntimeMinute);
    connect(&trayTimer, &QTimer::timeout, this, &Supervisor::refreshTray);
    portSearchTimer.setInterval(150);
    connect(&portSearchTimer, &QTimer::timeout, this, &Supervisor::probeNextEndpoint);
    connect(&m_sockets, &QuerySockets::replyReceived, this, &Supervisor::onQueryReply);
    connect(&m_state, &SupervisorState::commandLineChanged, this, &Supervisor::onCommandLineChanged);
    connect(&m_state, &SupervisorState::statusTextChanged, this, &Supervisor::publishServerPid);
}

Supervisor::~Supervisor()
{
    m_platform.instances.release();
}

void Supervisor::setPrompter(Prompter* prompter)
{
    m_prompter = prompter ? prompter : m_headlessPrompter.get();
    m_errors.setPrompter(*m_prompter);
}

void Supervisor::createCrashTimes(int lastSlot)
{
    crashTimes.assign(static_cast<size_t>(lastSlot < 0 ? 0 : lastSlot + 1), 0);
}

void Supervisor::Sleep(int& x)
{
    while (x > 0 && !m_ended) {
        if (x > 20) {
            m_platform.wait.waitWithEvents(20000);
            x -= 20;
        } else {
            m_platform.wait.waitWithEvents(x * 1000);
            x = 0;
        }
    }
    x = 0;
}

void Supervisor::refreshTray()
{
    emit trayIconWanted(true);
}
