// The exposition text, the saved record and the scraper list.
#include "supervisor/web/metrics.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString number(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Counts and times print as integers where they are, so a reader sees no 1e+09.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

double orNaN(const std::optional<int>& value)
{
    return value ? *value : std::nan("");
}

/// One metric family: its samples for every instance, each with the extra label it may carry.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    std::function<void(const InstanceMetrics&, const std::function<void(const QString& labels, double)>&)> samples;
};

const std::vector<Family>& families()
{
    using Emit = std::function<void(const QString&, double)>;
    static const std::vector<Family> all{
        {"tallowick_up", "gauge", "1 while the supervisor runs.",
         [](const InstanceMetrics& m, const Emit& e) { e({}, m.up ? 1 : 0); }},
        {"tallowick_server_running", "gauge", "1 while the supervised server runs.",
         [](const InstanceMetrics& m, const Emit& e) { e({}, m.up && m.serverRunning ? 1 : 0); }},
        {"tallowick_server_restarts_total", "counter", "Restarts of the server since the supervisor started, by cause.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (!m.up)
                 return;
             for (std::size_t i = 0; i < kRestartCauses; ++i) {
                 const auto cause = static_cast<RestartCause>(i);
                 e(QStringLiteral("cause=\"") + QLatin1String(restartCauseName(cause)) + QLatin1Char('"'),
                   static_cast<double>(m.restarts.of(cause)));
             }
         }},
        {"tallowick_server_uptime_seconds", "gauge", "Seconds since the server was launched; 0 while none runs.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, m.serverRunning ? m.uptimeSeconds : 0);
         }},
        {"tallowick_players", "gauge", "Players the last status reply gave; NaN until one did.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, orNaN(m.players));
         }},
        {"tallowick_player_limit", "gauge", "Player limit the last status reply gave; NaN until one did.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, orNaN(m.playerLimit));
         }},
        {"tallowick_query_last_success_timestamp_seconds", "gauge",
         "Unix time of the last answered status query; 0 when none was answered.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, m.lastQuerySuccessSeconds);
         }},
        {"tallowick_query_rtt_seconds", "gauge", "Round trip of the last answered status query; NaN before one.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, m.queryRttSeconds.value_or(std::nan("")));
         }},
        {"tallowick_mail_notices_total", "counter", "Mail notice dialogues since the supervisor started, by result.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (!m.up)
                 return;
             e(QStringLiteral("result=\"sent\""), static_cast<double>(m.mailSent));
             e(QStringLiteral("result=\"failed\""), static_cast<double>(m.mailFailed));
         }},
        {"tallowick_loop_crash_disabled", "gauge", "1 while the loop-crash rule holds restarts.",
         [](const InstanceMetrics& m, const Emit& e) {
             if (m.up)
                 e({}, m.restarts.loopCrashDisabled ? 1 : 0);
         }},
        {"tallowick_build_info", "gauge", "The supervisor's release, as a label.",
         [](const InstanceMetrics& m, const Emit& e) {
             e(QStringLiteral("version=\"") + escapedLabelValue(m.version) + QLatin1Char('"'), 1);
         }},
    };
    return all;
}

}  // namespace

QString escapedLabelValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QByteArray metricsText(const std::vector<InstanceMetrics>& instances)
{
    QString out;
    for (const Family& family : families()) {
        const QString name = QLatin1String(family.name);
        out += QStringLiteral("# HELP ") + name + QLatin1Char(' ') + QLatin1String(family.help) + QLatin1Char('\n');
        out += QStringLiteral("# TYPE ") + name + QLatin1Char(' ') + QLatin1String(family.type) + QLatin1Char('\n');
        for (const InstanceMetrics& m : instances) {
            const QString instance = QStringLiteral("instance=\"") + escapedLabelValue(m.instance) + QLatin1Char('"');
            family.samples(m, [&](const QString& labels, double value) {
                out += name + QLatin1Char('{') + instance + (labels.isEmpty() ? QString() : QLatin1Char(',') + labels)
                       + QStringLiteral("} ") + number(value) + QLatin1Char('\n');
            });
        }
    }
    return out.toUtf8();
}

QByteArray metricsRecord(const InstanceMetrics& m)
{
    QJsonArray restarts;
    for (const qint64 n : m.restarts.byCause)
        restarts.append(static_cast<double>(n));
    QJsonObject o{
        {QStringLiteral("serverRunning"), m.serverRunning},
        {QStringLiteral("restarts"), restarts},
        {QStringLiteral("loopCrashDisabled"), m.restarts.loopCrashDisabled},
        {QStringLiteral("serverStartedSeconds"), m.serverStartedSeconds},
        {QStringLiteral("lastQuerySuccessSeconds"), m.lastQuerySuccessSeconds},
        {QStringLiteral("mailSent"), static_cast<double>(m.mailSent)},
        {QStringLiteral("mailFailed"), static_cast<double>(m.mailFailed)},
        {QStringLiteral("version"), m.version},
    };
    if (m.players)
        o.insert(QStringLiteral("players"), *m.players);
    if (m.playerLimit)
        o.insert(QStringLiteral("playerLimit"), *m.playerLimit);
    if (m.queryRttSeconds)
        o.insert(QStringLiteral("queryRttSeconds"), *m.queryRttSeconds);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<InstanceMetrics> parseMetricsRecord(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    InstanceMetrics m;
    m.serverRunning = o.value(QStringLiteral("serverRunning")).toBool();
    const QJsonArray restarts = o.value(QStringLiteral("restarts")).toArray();
    for (qsizetype i = 0; i < restarts.size() && i < static_cast<qsizetype>(kRestartCauses); ++i)
        m.restarts.byCause[static_cast<std::size_t>(i)] = static_cast<qint64>(restarts.at(i).toDouble());
    m.restarts.loopCrashDisabled = o.value(QStringLiteral("loopCrashDisabled")).toBool();
    m.serverStartedSeconds = o.value(QStringLiteral("serverStartedSeconds")).toDouble();
    if (m.serverStartedSeconds > 0)
        m.uptimeSeconds = std::max(0.0, std::floor(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0
                                                   - m.serverStartedSeconds));
    m.lastQuerySuccessSeconds = o.value(QStringLiteral("lastQuerySuccessSeconds")).toDouble();
    m.mailSent = static_cast<qint64>(o.value(QStringLiteral("mailSent")).toDouble());
    m.mailFailed = static_cast<qint64>(o.value(QStringLiteral("mailFailed")).toDouble());
    m.version = o.value(QStringLiteral("version")).toString();
    if (o.contains(QStringLiteral("players")))
        m.players = o.value(QStringLiteral("players")).toInt();
    if (o.contains(QStringLiteral("playerLimit")))
        m.playerLimit = o.value(QStringLiteral("playerLimit")).toInt();
    if (o.contains(QStringLiteral("queryRttSeconds")))
        m.queryRttSeconds = o.value(QStringLiteral("queryRttSeconds")).toDouble();
    return m;
}

ScraperList parseScraperList(const QStringList& entries)
{
    ScraperList list;
    for (const QString& entry : entries) {
        const QString text = entry.contains(QLatin1Char('/')) ? entry : entry + (entry.contains(QLatin1Char(':')) ? QStringLiteral("/128") : QStringLiteral("/32"));
        const std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull() || subnet.second < 0)
            list.bad << entry;
        else
            list.networks.emplace_back(subnet.first.toString(), subnet.second);
    }
    return list;
}

bool allowedScraper(const ScraperList& list, const QString& address)
{
    QHostAddress client(address);
    if (client.isNull())
        return false;
    bool mapped = false;
    const quint32 v4 = client.toIPv4Address(&mapped);
    if (mapped && client.protocol() == QAbstractSocket::IPv6Protocol)
        client = QHostAddress(v4);
    for (const auto& [network, prefix] : list.networks)
        if (client.isInSubnet(QHostAddress(network), prefix))
            return true;
    return false;
}
