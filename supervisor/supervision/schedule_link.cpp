// The engine's side of the schedule: what it lends the schedule, and the engine's own calls into it.
#include "supervisor/supervision/schedule_link.h"

#include "supervisor/supervision/supervisor.h"

QString ScheduleLink::instanceFolder() const { return m_s.instanceFolder(); }
bool ScheduleLink::scheduleReloadsOff() const { return m_s.noSchedule; }
SupervisorState& ScheduleLink::state() { return m_s.state(); }
bool ScheduleLink::disabledMode() const { return m_s.disableMode != 0; }
bool ScheduleLink::ended() const { return m_s.ended(); }
void ScheduleLink::holdRestarts(bool on) { m_s.restartsHeld = on; }
QString ScheduleLink::statusText() const { return m_s.remoteStatusText; }
void ScheduleLink::setStatusText(const QString& text) { m_s.remoteStatusText = text; }

void ScheduleLink::setPendingCommandLine(const QString& commandLine, const QString& statusText)
{
    m_s.pendingCommandLine = commandLine;
    m_s.pendingStatusText = statusText;
}

LogSink& ScheduleLink::log() { return m_s.log(); }

void ScheduleLink::reportError(const QString& text)
{
    m_s.errors().report(text);
}

void ScheduleLink::startServer() { m_s.requestStart(); }
void ScheduleLink::stopServer() { m_s.requestStop(); }
void ScheduleLink::waitRestartDelay() { m_s.restartDelay(); }
void ScheduleLink::toggleDisableFile() { m_s.toggleDisableFile(); }
QString ScheduleLink::replaceKeywords(const QString& text) const { return m_s.ReplaceKeywords(text); }
void ScheduleLink::trimLog() { m_s.log().trimLog(); }
void ScheduleLink::ageCrashTimes() { m_s.LoopCrashing(QStringLiteral("update")); }
void ScheduleLink::checkSelfUpdate() { m_s.checkSelfUpdate(); }
int ScheduleLink::webPort() const { return m_s.remoteAccess.port; }

int ScheduleLink::reloadRemoteAccess()
{
    m_s.wwwConfig().load(m_s.remoteAccess);
    return m_s.remoteAccess.port;
}

bool ScheduleLink::webServerRunning() const { return m_s.webServerRunning(); }
void ScheduleLink::startWebServer() { m_s.startWebServer(); }
void ScheduleLink::stopWebServer() { m_s.stopWebServer(); }

// The engine's calls into the schedule, at the points start-up, launch, stop and the watchdog name.

void Supervisor::reload() { m_schedule->reload(); }
int Supervisor::scheduleEntryCount() const { return m_schedule->entryCount(); }
int Supervisor::runHooks(const QString& event) { return m_schedule->runHooks(event); }
QString Supervisor::latestMissedCommand() { return m_schedule->latestMissedCommand(); }
QString Supervisor::restartCommand() { return m_schedule->restartCommand(); }

void Supervisor::executeCommand(const QString& command)
{
    QString TmpCommand = command;
    m_schedule->executeCommand(TmpCommand);
}

bool Supervisor::webServerRunning() const
{
    return webServerStatus().contains(QLatin1String("Webserver running"));
}
