// The supervisor's own metrics.
#include "supervisor/web/metrics_reply.h"

#include <QDir>
#include <QFileInfo>

#include "common/about/program_info.h"
#include "supervisor/web/web_engine.h"

namespace {

/// A part of the "players/limit" label that is a count.
std::optional<int> count(const QString& text, int part)
{
    bool ok = false;
    const int n = text.section(QLatin1Char('/'), part, part).trimmed().toInt(&ok);
    return ok && n >= 0 ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

InstanceMetrics engineMetrics(WebEngine& engine)
{
    const ServerFacts s = engine.serverFacts();
    const MonitorCounts c = engine.monitorCounts();
    InstanceMetrics m;
    m.instance = QFileInfo(QDir::cleanPath(engine.instanceFolder())).fileName();
    m.serverRunning = !engine.startEnabled();
    m.restarts = c.restarts;
    m.uptimeSeconds = m.serverRunning && s.uptimeSeconds > 0 ? static_cast<double>(s.uptimeSeconds) : 0;
    // The label reads "0/0" until a status reply comes: no count anyone saw.
    if (m.serverRunning && s.replyCount > 0) {
        m.players = count(s.players, 0);
        m.playerLimit = count(s.players, 1);
        if (m.playerLimit && *m.playerLimit == 0)
            m.playerLimit.reset();
    }
    m.lastQuerySuccessSeconds = static_cast<double>(c.lastQueryReplyUtcMs) / 1000.0;
    if (c.queryRoundTripMs >= 0)
        m.queryRttSeconds = static_cast<double>(c.queryRoundTripMs) / 1000.0;
    m.mailSent = c.mailSent;
    m.mailFailed = c.mailFailed;
    m.version = releaseText();
    return m;
}

QByteArray metricsReply(WebEngine& engine)
{
    return QByteArray("HTTP/1.0 200 OK\r\nServer: TallowickRemote\r\nPragma: no-cache\r\nConnection: close\r\n"
                      "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n\r\n")
           + metricsText({engineMetrics(engine)});
}
