// Routines of subsystems still to come. Start-up and tear-down call them at their fixed points.
#include "supervisor/supervision/supervisor.h"

QString Supervisor::ReplaceKeywords(const QString& text) const { return text; }  // page keywords: not built yet
