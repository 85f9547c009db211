// The engine's side of the schedule: what it lends the schedule and what the schedule may ask.
#include "supervisor/supervision/links/schedule_link.h"

#include "platform/error_report.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/web_link.h"

QString ScheduleLink::instanceFolder() const { return m_context.instanceFolder(); }
SupervisorState& ScheduleLink::state() { return m_context.state; }
bool ScheduleLink::disabledMode() const { return m_parts.controlFiles.disabled(); }
bool ScheduleLink::ended() const { return m_context.ended(); }
void ScheduleLink::holdRestarts(bool on) { m_parts.pacer.holdRestarts(on); }
QString ScheduleLink::statusText() const { return m_parts.commandLine.remoteStatusText(); }
void ScheduleLink::setStatusText(const QString& text) { m_parts.commandLine.setRemoteStatusText(text); }

void ScheduleLink::setPendingCommandLine(const QString& commandLine, const QString& statusText)
{
    m_parts.lifecycle.keepFolderForQueuedLine();
    m_parts.commandLine.queueForRestart(commandLine, statusText);
}

LogSink& ScheduleLink::log() { return m_context.log; }
void ScheduleLink::reportError(const QString& text) { m_context.errors.report(text); }
void ScheduleLink::startServer() { m_parts.lifecycle.requestStart(); }
void ScheduleLink::stopServer() { m_parts.lifecycle.requestStop(); }
bool ScheduleLink::waitRestartDelay() { return m_parts.lifecycle.waitBeforeScheduledStart(); }
void ScheduleLink::toggleDisableFile() { m_parts.controlFiles.toggleDisableFile(); }
QString ScheduleLink::replaceKeywords(const QString& text) const { return m_parts.web.replacePageKeywords(text); }
void ScheduleLink::trimLog() { m_context.log.trim(); }
void ScheduleLink::ageCrashTimes() { m_parts.pacer.ageCrashes(); }
void ScheduleLink::countScheduledRestart() { m_parts.pacer.countRestartBy(RestartCause::Schedule); }
void ScheduleLink::checkSelfUpdate() { m_parts.handOver.checkSelfUpdate(); }
int ScheduleLink::webPort() const { return m_context.remoteAccess.port; }

int ScheduleLink::reloadRemoteAccess()
{
    m_context.www.load(m_context.remoteAccess);
    return m_context.remoteAccess.port;
}

bool ScheduleLink::webServerRunning() const { return m_parts.web.running(); }
void ScheduleLink::startWebServer() { m_parts.web.start(); }
void ScheduleLink::stopWebServer() { m_parts.web.stop(); }
