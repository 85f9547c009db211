// Metrics in Prometheus' text exposition format, for a scraper of /metrics and for
// `tkcontrol --metrics` (node_exporter's textfile collector).
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "supervisor/state/restart_counters.h"

/// One supervisor as the metrics show it.
struct InstanceMetrics {
    QString instance;  // the instance folder's name
    bool up = true;    // the supervisor runs (a reader of its files may find it gone)
    bool serverRunning = false;
    RestartCounters restarts;
    double uptimeSeconds = 0;             // 0 while no server runs
    // Unix time of the launch, which the saved record holds instead of the uptime: a record that
    // changes only when something happens needs writing only then. 0 while no server runs.
    double serverStartedSeconds = 0;
    std::optional<int> players;           // unknown (NaN) until a status reply gave them
    std::optional<int> playerLimit;
    double lastQuerySuccessSeconds = 0;   // Unix time of the last counted reply; 0: none yet
    std::optional<double> queryRttSeconds;
    qint64 mailSent = 0;
    qint64 mailFailed = 0;
    QString version;

    bool operator==(const InstanceMetrics&) const = default;
};

/// Every family for every instance: one HELP and TYPE per family, its samples together.
QByteArray metricsText(const std::vector<InstanceMetrics>& instances);

/// A label value as the format writes it: backslash, double quote and line feed escaped.
QString escapedLabelValue(const QString& value);

/// The saved form of an instance's metrics (the name is the reader's: the folder it lies in).
QByteArray metricsRecord(const InstanceMetrics& metrics);
/// Reads a saved record; nothing when it is not one.
std::optional<InstanceMetrics> parseMetricsRecord(const QByteArray& bytes);
/// The record's file in an instance folder.
inline constexpr char kMetricsFileName[] = "metrics.json";

/// ALLOW entries of wwwconfig.cfg: addresses and networks (a.b.c.d/n, v6/n). Entries that are
/// neither are returned in `bad`.
struct ScraperList {
    std::vector<std::pair<QString, int>> networks;  // address text, prefix length
    QStringList bad;
};
ScraperList parseScraperList(const QStringList& entries);
/// Whether `address` (an IPv4 address mapped into IPv6 counts as IPv4) is on the list.
bool allowedScraper(const ScraperList& list, const QString& address);
