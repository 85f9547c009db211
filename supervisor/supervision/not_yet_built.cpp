// Routines of subsystems still to come. Start-up and tear-down call them at their fixed points.
#include "supervisor/supervision/supervisor.h"

void Supervisor::checkSelfUpdate() {}                   // self-update (schedule timer): not built yet
void Supervisor::TelnetCreateProcess(const QString&) {} // telnet: not built yet
void Supervisor::TelnetAddCommand(const QString&) {}    // telnet: not built yet
void Supervisor::closeTelnetSocket() {}                 // telnet: not built yet
QString Supervisor::ReplaceKeywords(const QString& text) const { return text; }  // page keywords: not built yet
