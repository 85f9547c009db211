// The engine's side of the schedule: what it lends the schedule, and the engine's own calls into it.
#include "supervisor/supervision/schedule_link.h"

#include "supervisor/supervision/supervisor.h"

QString ScheduleLink::instanceFolder() const { return m_s.instanceFolder(); }
bool ScheduleLink::scheduleReloadsOff() const { return m_s.noSchedule; }
SupervisorState& ScheduleLink::state() { return m_s.state(); }
bool ScheduleLink::disabledMode() const { return m_s.disableMode != 0; }
bool ScheduleLink::ended() const { return m_s.ended(); }
void ScheduleLink::setDontRestart(bool on) { m_s.DontRestart = on; }
QString ScheduleLink::statusText() const { return m_s.remoteStatusText; }
void ScheduleLink::setStatusText(const QString& text) { m_s.remoteStatusText = text; }

void ScheduleLink::setPendingCommandLine(const QString& commandLine, const QString& statusText)
{
    m_s.pendingCommandLine = commandLine;
    m_s.pendingStatusText = statusText;
}

LogSink& ScheduleLink::log() { return m_s.log(); }

void ScheduleLink::reportError(int err, int line, const QString& location)
{
    m_s.errors().report(errorNumberFromErrno(err), line, location);
}

void ScheduleLink::startServer() { m_s.Menu_Start_Click(); }
void ScheduleLink::stopServer() { m_s.Menu_Stop_Click(); }
void ScheduleLink::waitRestartDelay() { m_s.restartDelay(); }
void ScheduleLink::toggleDisableFile() { m_s.Disable_Tallowick_Click(); }
QString ScheduleLink::replaceKeywords(const QString& text) const { return m_s.ReplaceKeywords(text); }
void ScheduleLink::TrimLog() { m_s.log().TrimLog(); }
void ScheduleLink::ageCrashTimes() { m_s.LoopCrashing(QStringLiteral("update")); }
void ScheduleLink::checkSelfUpdate() { m_s.checkSelfUpdate(); }
int ScheduleLink::webPort() const { return m_s.remoteAccess.port; }

int ScheduleLink::reloadRemoteAccess()
{
    m_s.wwwConfig().Load_WWWConfig(m_s.remoteAccess);
    return m_s.remoteAccess.port;
}

bool ScheduleLink::webServerRunning() const { return m_s.webServerRunning(); }
void ScheduleLink::StartWebserver() { m_s.StartWebserver(); }
void ScheduleLink::StopWebserver() { m_s.StopWebserver(); }

// The engine's calls into the schedule, at the points start-up, launch, stop and the watchdog name.

void Supervisor::Load_Schedule() { m_schedule->Load_Schedule(); }
int Supervisor::scheduleEntryCount() const { return m_schedule->entryCount(); }
int Supervisor::RemoteTK(const QString& event) { return m_schedule->RemoteTK(event); }
QString Supervisor::SchedulePastSearch() { return m_schedule->SchedulePastSearch(); }
QString Supervisor::ScheduleRestartCommand() { return m_schedule->restartCommand(); }

void Supervisor::ExecuteCommand(const QString& command)
{
    QString TmpCommand = command;
    m_schedule->ExecuteCommand(TmpCommand);
}

bool Supervisor::webServerRunning() const
{
    return WebServerstatus().contains(QLatin1String("Webserver running"));
}
