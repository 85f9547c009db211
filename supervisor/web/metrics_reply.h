// GET /metrics: the supervisor's metrics for a Prometheus scraper.
#pragma once

#include <QByteArray>

#include "supervisor/web/metrics.h"

class WebEngine;

/// The metrics of this supervisor, its instance named by the folder.
InstanceMetrics engineMetrics(WebEngine& engine);
/// The whole reply: head and exposition text.
QByteArray metricsReply(WebEngine& engine);
