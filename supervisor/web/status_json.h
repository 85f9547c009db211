// GET /status.json: the state the page shows, for dashboards and monitoring.
#pragma once

#include <QByteArray>

class WebEngine;

/// The whole reply: head and JSON body (passwords on the command line hidden).
QByteArray statusJsonReply(WebEngine& engine);
