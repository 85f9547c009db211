// The status as JSON.
#include "supervisor/web/status_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "common/settings/settings_record.h"
#include "common/text/command_words.h"
#include "common/text/secret_words.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/web_engine.h"

namespace {

/// A number of the "players/limit" label; nothing when the part is not a number.
QJsonValue number(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
}

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

bool isMapWord(const QString& word)
{
    return word.compare(QLatin1String("+map"), Qt::CaseInsensitive) == 0
           || word.compare(QLatin1String("map"), Qt::CaseInsensitive) == 0;
}

/// The limit of a "MaxClients N" label; the label is all the window keeps of it.
QJsonValue maxClientsNumber(const QString& label)
{
    static const QLatin1String prefix("MaxClients ");
    if (!label.startsWith(prefix))
        return QJsonValue::Null;
    const QJsonValue n = number(label.mid(prefix.size()));
    return n.isDouble() && n.toInt() > 0 ? n : QJsonValue(QJsonValue::Null);
}

}  // namespace

QString statusWord(WebEngine& engine)
{
    if (engine.disabled())
        return QStringLiteral("disabled");
    // The status line says "Program Starting" from the launch until a check has seen the server
    // (on a remote host: until the host names its pid).
    if (engine.launching() || engine.statusText().startsWith(QLatin1String("Program Starting")))
        return QStringLiteral("starting");
    return engine.startEnabled() ? QStringLiteral("stopped") : QStringLiteral("running");
}

QString mapOfCommandLine(const QString& typed, const QString& launched)
{
    for (const char* keyword : {"*TKAUTOMAP*", "*TKMAP*"}) {
        const QString value = keywordValue(typed, QLatin1String(keyword));
        if (!value.isEmpty())
            return value;
    }
    const QString line = launched.isEmpty() ? expandKeywords(typed) : launched;
    const QStringList words = splitCommandWords(line).value_or(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // The first word is the program, whatever its name.
    for (qsizetype i = 1; i + 1 < words.size(); ++i) {
        const QString& next = words.at(i + 1);
        if (isMapWord(words.at(i)) && !next.startsWith(QLatin1Char('+')) && !next.startsWith(QLatin1Char('-')))
            return next;
    }
    return {};
}

QByteArray statusJsonReply(WebEngine& engine)
{
    const ServerFacts s = engine.serverFacts();
    const RemoteAccess& access = engine.remoteAccess();
    const bool running = !engine.startEnabled();
    // The label reads "0/0" until a status reply comes, and a limit the reply did not give is 0:
    // neither is a count anyone saw.
    const bool replied = running && s.replyCount > 0;
    const QJsonValue players = replied ? number(s.players.section(QLatin1Char('/'), 0, 0)) : QJsonValue();
    QJsonValue limit = replied ? number(s.players.section(QLatin1Char('/'), 1, 1)) : QJsonValue();
    if (limit.toInt() <= 0)
        limit = QJsonValue();
    QJsonObject o;
    o.insert(QStringLiteral("running"), running);
    o.insert(QStringLiteral("pid"), s.pid);
    o.insert(QStringLiteral("commandLine"), maskSecrets(expandKeywords(engine.commandLine())));
    o.insert(QStringLiteral("status"), statusWord(engine));
    o.insert(QStringLiteral("statusText"), engine.statusText());
    o.insert(QStringLiteral("remoteStatus"), s.remoteStatusText);
    o.insert(QStringLiteral("players"), players);
    o.insert(QStringLiteral("playerLimit"), limit);
    o.insert(QStringLiteral("maxClients"), maxClientsNumber(s.maxClients));
    o.insert(QStringLiteral("map"), textOrNull(s.map));
    o.insert(QStringLiteral("restarts"), s.restarts);
    o.insert(QStringLiteral("restartsToday"), s.restartsToday);
    o.insert(QStringLiteral("uptimeSeconds"), s.uptimeSeconds < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.uptimeSeconds));
    o.insert(QStringLiteral("disabled"), engine.disabled());
    o.insert(QStringLiteral("web"), QJsonObject{{QStringLiteral("port"), access.port}, {QStringLiteral("ip"), access.ip}});
    const SettingsRecord& settings = engine.settings();
    o.insert(QStringLiteral("query"), QJsonObject{
                                          {QStringLiteral("enabled"), settings.queryDisabled == 0},
                                          {QStringLiteral("host"), textOrNull(s.queryHost)},
                                          {QStringLiteral("port"), textOrNull(s.queryPort)},
                                          {QStringLiteral("kind"), s.queryKind},
                                          {QStringLiteral("replies"), s.replyCount},
                                          {QStringLiteral("unanswered"), s.unansweredQueries},
                                      });
    o.insert(QStringLiteral("checkIntervalSeconds"), settings.checkIntervalMs / 1000.0);
    return QByteArray("HTTP/1.0 200 OK\r\nServer: TallowickRemote\r\nVersion: V0.95b\r\nPragma: no-cache\r\n"
                      "Connection: close\r\nContent-Type: application/json\r\n\r\n")
           + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\r\n";
}
