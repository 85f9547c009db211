// The status as JSON.
#include "supervisor/web/status_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "common/settings/settings_record.h"
#include "common/text/secret_words.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/web_engine.h"

namespace {

/// "3/16" as its two numbers; a part that is not a number gives nothing.
QJsonValue number(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QByteArray statusJsonReply(WebEngine& engine)
{
    const ServerFacts s = engine.serverFacts();
    const RemoteAccess& access = engine.remoteAccess();
    const QString players = s.players.section(QLatin1Char('/'), 0, 0);
    const QString limit = s.players.section(QLatin1Char('/'), 1, 1);
    QJsonObject o;
    o.insert(QStringLiteral("running"), !engine.startEnabled());
    o.insert(QStringLiteral("pid"), s.pid);
    o.insert(QStringLiteral("commandLine"), maskSecrets(expandKeywords(engine.commandLine())));
    o.insert(QStringLiteral("status"), engine.statusText());
    o.insert(QStringLiteral("remoteStatus"), s.remoteStatusText);
    o.insert(QStringLiteral("players"), number(players));
    o.insert(QStringLiteral("playerLimit"), number(limit));
    o.insert(QStringLiteral("maxClients"), s.maxClients);
    o.insert(QStringLiteral("map"), s.map);
    o.insert(QStringLiteral("restarts"), s.restarts);
    o.insert(QStringLiteral("restartsToday"), s.restartsToday);
    o.insert(QStringLiteral("uptimeSeconds"), s.uptimeSeconds < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.uptimeSeconds));
    o.insert(QStringLiteral("disabled"), engine.disabled());
    o.insert(QStringLiteral("web"), QJsonObject{{QStringLiteral("port"), access.port}, {QStringLiteral("ip"), access.ip}});
    const SettingsRecord& settings = engine.settings();
    o.insert(QStringLiteral("query"), QJsonObject{
                                          {QStringLiteral("enabled"), settings.queryDisabled == 0},
                                          {QStringLiteral("host"), s.queryHost},
                                          {QStringLiteral("port"), s.queryPort},
                                          {QStringLiteral("kind"), s.queryKind},
                                          {QStringLiteral("replies"), s.replyCount},
                                          {QStringLiteral("unanswered"), s.unansweredQueries},
                                      });
    o.insert(QStringLiteral("checkIntervalSeconds"), settings.checkIntervalMs / 1000.0);
    return QByteArray("HTTP/1.0 200 OK\r\nServer: TallowickRemote\r\nVersion: V0.95b\r\nPragma: no-cache\r\n"
                      "Connection: close\r\nContent-Type: application/json\r\n\r\n")
           + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\r\n";
}
