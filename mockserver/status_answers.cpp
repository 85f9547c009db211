// zelt's status answers: Source A2S queries and the Quake 3 getstatus/getinfo.
#include "mockserver/status_answers.h"

#include <algorithm>
#include <cstring>

#include <QtEndian>

namespace {

const QByteArray kHeader("\xFF\xFF\xFF\xFF", 4);
constexpr char kInfoRequest = 'T';
constexpr char kPlayerRequest = 'U';
constexpr char kRulesRequest = 'V';
constexpr char kChallengeAnswer = 'A';
constexpr char kInfoAnswer = 'I';
constexpr char kPlayerAnswer = 'D';
constexpr char kRulesAnswer = 'E';
constexpr char kInfoPayload[] = "Source Engine Query";
constexpr qsizetype kChallengeSize = 4;
constexpr char kProtocolVersion = 17;
constexpr quint16 kAppId = 0;  // no Steam application: zelt is no game on Steam
constexpr char kGameDescription[] = "Zelt";
constexpr char kVersion[] = "1.0.0.0";
constexpr unsigned char kExtraPort = 0x80;  // the extra data flag: game port follows
constexpr qsizetype kMaxTextLength = 63;
constexpr int kSecondsPlayed = 60;          // each listed player's time on the server, per number

void appendText(QByteArray& out, const QString& text)
{
    // A string field ends at its zero byte, so one inside the text would cut it short.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', ' ');
    out += bytes;
    out += '\0';
}

void appendLittle16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLittle32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QString playerName(int number)
{
    return QStringLiteral("Player %1").arg(number);
}

QByteArray challengeAnswer(const QByteArray& challenge)
{
    return kHeader + kChallengeAnswer + challenge;
}

QByteArray infoAnswer(const ReportedStatus& s)
{
    QByteArray out = kHeader + kInfoAnswer + kProtocolVersion;
    appendText(out, s.hostname);
    appendText(out, s.map);
    appendText(out, s.folder);
    appendText(out, QString::fromLatin1(kGameDescription));
    appendLittle16(out, kAppId);
    out += static_cast<char>(s.players);
    out += static_cast<char>(s.maxPlayers);
    out += '\0';  // bots
    out += 'd';   // dedicated
    out += 'l';   // Linux
    out += s.password ? '\1' : '\0';
    out += '\0';  // not VAC secured
    appendText(out, QString::fromLatin1(kVersion));
    out += static_cast<char>(kExtraPort);
    appendLittle16(out, s.port);
    return out;
}

QByteArray playerAnswer(const ReportedStatus& s)
{
    QByteArray entries;
    int listed = 0;
    for (int n = 1; n <= s.players; ++n) {
        QByteArray entry(1, static_cast<char>(n - 1));
        appendText(entry, playerName(n));
        appendLittle32(entry, static_cast<quint32>(n));  // score
        float seconds = static_cast<float>(n * kSecondsPlayed);
        quint32 bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        appendLittle32(entry, bits);
        // The count goes with the entries that fit: a longer list would need split packets.
        if (kHeader.size() + 2 + entries.size() + entry.size() > kMaxAnswerSize)
            break;
        entries += entry;
        ++listed;
    }
    return kHeader + kPlayerAnswer + static_cast<char>(listed) + entries;
}

QByteArray rulesAnswer(const ReportedStatus& s)
{
    const QList<QPair<QString, QString>> rules = {
        {QStringLiteral("mp_timelimit"), QStringLiteral("30")},
        {QStringLiteral("sv_password"), s.password ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("zelt_version"), QString::fromLatin1(kVersion)},
    };
    QByteArray out = kHeader + kRulesAnswer;
    appendLittle16(out, static_cast<quint16>(rules.size()));
    for (const auto& [name, value] : rules) {
        appendText(out, name);
        appendText(out, value);
    }
    return out;
}

// An A2S request: the info request carries its challenge after the payload string, the player
// and rules requests right after the type byte.
std::optional<QByteArray> answerSource(const QByteArray& d, const ReportedStatus& s, const QByteArray& challenge)
{
    if (d.size() < 5 || !d.startsWith(kHeader))
        return std::nullopt;
    const char type = d[4];
    QByteArray given;
    if (type == kInfoRequest) {
        const QByteArray payload(kInfoPayload);
        if (d.mid(5, payload.size()) != payload)
            return std::nullopt;
        // Older clients leave the zero byte off: that is a request without a challenge.
        given = d.mid(5 + payload.size() + 1, kChallengeSize);
    } else if (type == kPlayerRequest || type == kRulesRequest) {
        given = d.mid(5, kChallengeSize);
    } else {
        return std::nullopt;
    }
    if (given != challenge)
        return challengeAnswer(challenge);
    if (type == kInfoRequest)
        return infoAnswer(s);
    return type == kPlayerRequest ? playerAnswer(s) : rulesAnswer(s);
}

QByteArray infoPairs(const QList<QPair<QString, QString>>& pairs)
{
    QByteArray out;
    for (const auto& [key, value] : pairs) {
        // Keys and values are separated by backslashes and end at the line's end, so none may
        // hold either, nor a zero byte.
        QString v = value;
        v.replace(QLatin1Char('\\'), QLatin1Char('/'));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        v.replace(QChar(0), QLatin1Char(' '));
        out += '\\' + key.toUtf8() + '\\' + v.toUtf8();
    }
    return out;
}

std::optional<QByteArray> answerQuake3(const QByteArray& d, const ReportedStatus& s)
{
    if (!d.startsWith(kHeader))
        return std::nullopt;
    QByteArray command = d.mid(kHeader.size());
    const qsizetype end = command.indexOf('\0');
    if (end >= 0)
        command.truncate(end);
    const QList<QByteArray> words = command.simplified().split(' ');
    const QByteArray verb = words.value(0).toLower();
    const QString challenge = QString::fromLatin1(words.value(1)).left(64);
    const QString needPass = s.password ? QStringLiteral("1") : QStringLiteral("0");
    if (verb == "getinfo") {
        QList<QPair<QString, QString>> pairs;
        if (!challenge.isEmpty())
            pairs.append({QStringLiteral("challenge"), challenge});
        pairs += {{QStringLiteral("protocol"), QStringLiteral("68")},
                  {QStringLiteral("hostname"), s.hostname},
                  {QStringLiteral("mapname"), s.map},
                  {QStringLiteral("clients"), QString::number(s.players)},
                  {QStringLiteral("sv_maxclients"), QString::number(s.maxPlayers)},
                  {QStringLiteral("gametype"), QStringLiteral("0")},
                  {QStringLiteral("gamename"), QStringLiteral("baseq3")},
                  {QStringLiteral("g_needpass"), needPass}};
        return kHeader + "infoResponse\n" + infoPairs(pairs);
    }
    if (verb != "getstatus")
        return std::nullopt;
    QList<QPair<QString, QString>> pairs;
    if (!challenge.isEmpty())
        pairs.append({QStringLiteral("challenge"), challenge});
    pairs += {{QStringLiteral("sv_hostname"), s.hostname},
              {QStringLiteral("mapname"), s.map},
              {QStringLiteral("sv_maxclients"), QString::number(s.maxPlayers)},
              {QStringLiteral("g_gametype"), QStringLiteral("0")},
              {QStringLiteral("g_needpass"), needPass},
              {QStringLiteral("gamename"), QStringLiteral("baseq3")},
              {QStringLiteral("protocol"), QStringLiteral("68")},
              {QStringLiteral("version"), QStringLiteral("zelt ") + QString::fromLatin1(kVersion)}};
    QByteArray out = kHeader + "statusResponse\n" + infoPairs(pairs) + '\n';
    for (int n = 1; n <= s.players; ++n) {
        const QByteArray line = QByteArray::number(n) + " 50 \"" + playerName(n).toUtf8() + "\"\n";
        if (out.size() + line.size() > kMaxAnswerSize)
            break;
        out += line;
    }
    return out;
}

}  // namespace

ReportedStatus reportedStatus(const ZeltOptions& o)
{
    ReportedStatus s;
    // Short enough that every answer fits one packet with its player list.
    s.hostname = o.hostname.left(kMaxTextLength);
    s.map = o.map.left(kMaxTextLength);
    s.folder = (o.game.isEmpty() ? QStringLiteral("zelt") : o.game).left(kMaxTextLength);
    s.players = o.players;
    s.maxPlayers = o.maxPlayers;
    s.password = o.password;
    s.port = static_cast<quint16>(o.port);
    return s;
}

std::optional<QByteArray> answerRequest(StatusProtocol protocol, const QByteArray& request, const ReportedStatus& status,
                                        const QByteArray& challenge)
{
    return protocol == StatusProtocol::Quake3 ? answerQuake3(request, status) : answerSource(request, status, challenge);
}
