// Routines of subsystems still to come. Start-up and tear-down call them at their fixed points.
#include "supervisor/supervision/supervisor.h"

void Supervisor::LoadRegPath() {}                       // autorun slots: not built yet
void Supervisor::Load_Schedule() {}                     // schedule: not built yet
int Supervisor::scheduleEntryCount() const { return 0; }  // schedule: not built yet
int Supervisor::RemoteTK(const QString&) { return 0; } // schedule events: not built yet
void Supervisor::TelnetCreateProcess(const QString&) {} // telnet: not built yet
void Supervisor::TelnetAddCommand(const QString&) {}    // telnet: not built yet
QString Supervisor::SchedulePastSearch() { return {}; } // schedule: not built yet
void Supervisor::ExecuteCommand(const QString&) {}      // command execution: not built yet
void Supervisor::closeTelnetSocket() {}                 // telnet: not built yet
void Supervisor::Tmr_Schedule_Timer() {}                // schedule: not built yet
QString Supervisor::ReplaceKeywords(const QString& text) const { return text; }  // page keywords: not built yet
QString Supervisor::ScheduleRestartCommand() { return {}; }  // schedule: not built yet
