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
    m_log.setWriteFileFlag([this] { return m_settings.CBWriteLogFile != 0; });
    m_settingsFile.recreateCrashTimes = [this](int lastSlot) { createCrashTimes(lastSlot); };

    Timer1.setInterval(2000);
    tmrSysTray.setInterval(2000);
    RestartTimer.setInterval(60000);
    connect(&Timer1, &QTimer::timeout, this, &Supervisor::Timer1_Timer);
    connect(&tmrRunning, &QTimer::timeout, this, &Supervisor::tmrRunning_Timer);
    connect(&RestartTimer, &QTimer::timeout, this, &Supervisor::RestartTimer_Timer);
    connect(&tmrSysTray, &QTimer::timeout, this, &Supervisor::tmrSysTray_Timer);
    NetScanTimer.setInterval(150);
    connect(&NetScanTimer, &QTimer::timeout, this, &Supervisor::NetScanTimer_Timer);
    connect(&m_sockets, &QuerySockets::replyReceived, this, &Supervisor::NetCheckcmdMSG_mouseup);
    connect(&m_state, &SupervisorState::Text1Changed, this, &Supervisor::Text1_Change);
    connect(&m_state, &SupervisorState::Label3Changed, this, &Supervisor::Label3_Change);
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

void Supervisor::reportFailure(int err, int line, const char* routine)
{
    m_errors.report(errorNumberFromErrno(err), line, QStringLiteral("frmProcess ") + QLatin1String(routine));
}

void Supervisor::createCrashTimes(int lastSlot)
{
    crashTimes.assign(static_cast<size_t>(lastSlot < 0 ? 0 : lastSlot + 1), 0);
}

void Supervisor::Sleep(int& x)
{
    while (x > 0 && !m_ended) {
        if (x > 20) {
            m_platform.wait.PumpWait(20000);
            x -= 20;
        } else {
            m_platform.wait.PumpWait(x * 1000);
            x = 0;
        }
    }
    x = 0;
}

void Supervisor::tmrSysTray_Timer()
{
    emit trayIconWanted(true);
}
