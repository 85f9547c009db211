// GET /status.json: the state the page shows, for dashboards and monitoring.
#pragma once

#include <QByteArray>
#include <QString>

class WebEngine;

/// The whole reply: head and JSON body (passwords on the command line hidden).
QByteArray statusJsonReply(WebEngine& engine);

/// One word for the state: "running", "stopped", "starting" or "disabled".
QString statusWord(WebEngine& engine);

/// The map the server runs: the value of a *TKAUTOMAP=...* or *TKMAP=...* keyword of the typed
/// line, else the word after a "+map" or "map" word of the launched line (of the typed line, its
/// keywords replaced, before a launch). Empty when none names one.
QString mapOfCommandLine(const QString& typed, const QString& launched);
