// Status replies read per query kind, and the two rules that a reply can break.
#include "supervisor/query/query_replies.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "supervisor/query/query_target.h"

namespace {

using namespace std::string_view_literals;

constexpr int kByteMax = 255;
constexpr char kChallengeType = 0x41;
constexpr qsizetype kChallengeSize = 4;
constexpr int kTicksBeforeRestart = 15;

enum class MapStyle { None, AsIs, Underscores, SfThenUnderscores };

// The binary player list after the info pairs of a Doom 3 or Quake 4 info answer.
enum class PlayerList { None, Doom3, Quake4 };

// The keys that hold a zero byte, spelt once.
constexpr std::string_view kPasswordZeroOne = "password\0" "1"sv;
constexpr std::string_view kSiUsepassZeroOne = "si_usepass\0" "1"sv;
constexpr std::string_view kUsepassZeroOne = "usepass\0" "1"sv;
constexpr std::string_view kZeroMaxplayersZero = "\0maxplayers\0"sv;
constexpr std::string_view kZeroNumplayersZero = "\0numplayers\0"sv;
constexpr std::string_view kMaxPlayersZero = "_maxPlayers\0"sv;
constexpr std::string_view kMapnameZero = "mapname\0"sv;
constexpr std::string_view kSiMapZero = "si_map\0"sv;

// One text-based reply format. Empty keys are not read; keys match without regard to case, as
// servers spell them as they like ("si_usePass").
struct TextFormat {
    std::array<int, 2> kinds;
    bool byHeader;                              // recognised by four FF bytes, not by a key
    std::array<std::string_view, 2> recognise;  // either one will do
    std::string_view publicKey;
    bool publicWhenPresent;                     // false: public when the key is absent
    std::array<std::string_view, 2> limitKeys;  // the later one wins when both occur
    std::string_view playersKey;
    std::string_view mapKey;
    char mapTerminator;
    MapStyle mapStyle;
    bool playerLines = false;  // one line per player follows the info line
    bool zeroSeparated = false;  // keys and values may also come separated by zero bytes
    PlayerList playerList = PlayerList::None;
};

// clang-format off
constexpr TextFormat kTextFormats[] = {
    {{2, 3},   true,  {},                          "pswrd\\0"sv,        true,  {"sv_maxclients\\"sv, {}},            {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{4, 4},   false, {"gamename"sv, "sv_"sv},     "password\\True"sv,  false, {"maxplayers\\"sv, "maxclients\\"sv}, {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{5, 6},   false, {"statusResponse"sv, {}},    "g_needpass\\1"sv,   false, {"sv_maxclients\\"sv, {}},            {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{8, 9},   false, {"statusResponse"sv, {}},    "g_needpass\\1"sv,   false, {"sv_maxclients\\"sv, {}},            {},                 "mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{10, 10}, false, {"\\gamename\\"sv, {}},    "\\password\\1"sv,  false, {"maxplayers\\"sv, {}},               "numplayers\\"sv,  "\\mapname\\"sv, '\\', MapStyle::Underscores},
    {{11, 13}, false, {"\\hostname\\"sv, {}},    "\\password\\1"sv,  false, {"maxplayers\\"sv, {}},               "numplayers\\"sv,  "mapname\\"sv, '\\', MapStyle::Underscores, false, true},
    {{12, 12}, false, {"hostname"sv, {}},          kPasswordZeroOne,     false, {kZeroMaxplayersZero, {}},           kZeroNumplayersZero, kMapnameZero, '\0',  MapStyle::SfThenUnderscores},
    {{15, 15}, false, {"infoResponse"sv, {}},      kSiUsepassZeroOne,    false, {kMaxPlayersZero, {}},               {},                 kSiMapZero,    '\0',  MapStyle::AsIs, false, false, PlayerList::Doom3},
    {{17, 17}, false, {"statusResponse"sv, {}},    "pswrd\\1"sv,        false, {"sv_maxclients\\"sv, {}},            {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{21, 21}, false, {"\\gamename\\"sv, {}},    "\\needpass\\1"sv,  false, {"maxclients\\"sv, {}},               {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{22, 22}, false, {"\\gamename\\"sv, {}},    "\\g_needpass\\1"sv, false, {"sv_maxclients\\"sv, {}},          {},                 "\\mapname\\"sv, '\\', MapStyle::AsIs, true},
    {{23, 23}, false, {"infoResponse"sv, {}},      kUsepassZeroOne,      false, {kMaxPlayersZero, {}},               {},                 kSiMapZero,    '\0',  MapStyle::AsIs, false, false, PlayerList::Quake4},
    {{24, 24}, false, {"rvnshld"sv, {}},           "\\password\\1"sv,  false, {"maxplayers\\"sv, {}},               "numplayers\\"sv,  "mapname\\"sv, '\\', MapStyle::Underscores, false, true},
};
// clang-format on

QByteArrayView view(std::string_view text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

bool hasHeader(const QByteArray& d)
{
    return d.startsWith("\xFF\xFF\xFF\xFF");
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A reply with its keys found in a lower-cased copy: the values are read from the bytes as sent.
struct Text {
    const QByteArray& bytes;
    QByteArray lower;
    explicit Text(const QByteArray& d) : bytes(d), lower(d.toLower()) {}
    // Where `key` first occurs, without regard to case; -1 when it does not.
    qsizetype find(std::string_view key) const { return lower.indexOf(view(key).toByteArray().toLower()); }
    bool has(std::string_view key) const { return find(key) >= 0; }
};

// The whole number after the first occurrence of `key`, saturated at 255 so that an oversized
// limit still breaks the player-limit rule. A key without digits gives 0; a negative number does
// not fit and leaves the value as it was, as does a missing key.
void readNumberAfter(const Text& t, std::string_view key, std::optional<int>& value)
{
    const QByteArray& d = t.bytes;
    const qsizetype at = t.find(key);
    if (at < 0)
        return;
    qsizetype i = at + static_cast<qsizetype>(key.size());
    if (i + 1 < d.size() && d[i] == '-' && isDigit(d[i + 1]))
        return;
    int n = 0;
    for (; i < d.size() && isDigit(d[i]); ++i)
        n = std::min(kByteMax, n * 10 + (d[i] - '0'));
    value = n;
}

// The text from `start` up to the terminator, or to the end of the reply when none follows. A
// line end or zero byte also ends it: no map name holds one, and in the Quake-style replies the
// player lines follow the info line.
QString textUntil(const QByteArray& d, qsizetype start, char terminator)
{
    qsizetype end = start;
    while (end < d.size() && d[end] != terminator && static_cast<unsigned char>(d[end]) >= 0x20)
        ++end;
    return QString::fromUtf8(d.constData() + start, end - start);
}

std::optional<QString> mapAfter(const Text& t, const TextFormat& f)
{
    const qsizetype at = t.find(f.mapKey);
    if (at < 0)
        return std::nullopt;
    QString map = textUntil(t.bytes, at + static_cast<qsizetype>(f.mapKey.size()), f.mapTerminator);
    if (f.mapStyle == MapStyle::SfThenUnderscores)
        map.replace(QStringLiteral("SF "), QStringLiteral("SF"));
    if (f.mapStyle != MapStyle::AsIs)
        map.replace(QLatin1Char(' '), QLatin1Char('_'));
    return map;
}

bool isRecognised(const Text& t, const TextFormat& f)
{
    if (f.byHeader)
        return hasHeader(t.bytes);
    return std::any_of(f.recognise.begin(), f.recognise.end(),
                       [&](std::string_view key) { return !key.empty() && t.has(key); });
}

// The lines after the info line of a Quake-style status reply, one per player.
int playerLinesOf(const QByteArray& d)
{
    const qsizetype header = d.indexOf('\n');
    const qsizetype info = header < 0 ? -1 : d.indexOf('\n', header + 1);
    if (info < 0)
        return 0;
    int players = 0;
    for (qsizetype start = info + 1; start < d.size() && players < kByteMax;) {
        qsizetype end = d.indexOf('\n', start);
        if (end < 0)
            end = d.size();
        const QByteArray line = d.mid(start, end - start).trimmed();
        if (!line.isEmpty() && !line.startsWith('\0'))
            ++players;
        start = end + 1;
    }
    return players;
}

// GameSpy 2 and 3 answer with a zero byte and the request's four id bytes, then keys and values
// each closed by a zero byte: the same pairs as the backslash form, which is what is read.
QByteArray backslashForm(const QByteArray& d)
{
    QByteArray text = d.mid(5);
    text.replace('\0', '\\');
    return '\\' + text;
}

constexpr unsigned char kEndOfPlayers = 32;  // the player number that closes the list
constexpr qsizetype kPlayerNumbers = 1 + 2 + 4;  // number, ping, rate

// Doom 3 and Quake 4 follow the info pairs (closed by an empty key and an empty value) with one
// entry per player: number, ping, rate, name, and for Quake 4 a clan tag; the number 32 ends the
// list. Empty when the pairs are cut short.
std::optional<int> listedPlayers(const QByteArray& d, PlayerList list)
{
    static constexpr std::string_view kHeader = "\xFF\xFFinfoResponse\0"sv;
    if (!d.startsWith(view(kHeader)))
        return std::nullopt;
    qsizetype i = static_cast<qsizetype>(kHeader.size()) + 8;  // challenge, protocol
    for (bool pairsEnd = false; !pairsEnd;) {
        const qsizetype keyEnd = i < d.size() ? d.indexOf('\0', i) : -1;
        const qsizetype valueEnd = keyEnd < 0 ? -1 : d.indexOf('\0', keyEnd + 1);
        if (valueEnd < 0)
            return std::nullopt;
        pairsEnd = keyEnd == i && valueEnd == keyEnd + 1;
        i = valueEnd + 1;
    }
    const int strings = list == PlayerList::Quake4 ? 2 : 1;
    int players = 0;
    while (i < d.size() && static_cast<unsigned char>(d[i]) != kEndOfPlayers) {
        i += kPlayerNumbers;
        for (int n = 0; n < strings && i >= 0; ++n) {
            const qsizetype end = i < d.size() ? d.indexOf('\0', i) : -1;
            i = end < 0 ? -1 : end + 1;
        }
        if (i < 0)
            break;  // a player cut short is not counted
        players = std::min(kByteMax, players + 1);
    }
    return players;
}

void parseText(const QByteArray& datagram, const TextFormat& f, ReplyFacts& facts)
{
    const bool zeroForm = f.zeroSeparated && datagram.startsWith('\0') && datagram.size() > 5;
    const QByteArray converted = zeroForm ? backslashForm(datagram) : QByteArray();
    const Text t(zeroForm ? converted : datagram);
    if (!isRecognised(t, f))
        return;
    facts.recognised = true;
    facts.publicServer = t.has(f.publicKey) == f.publicWhenPresent;
    for (std::string_view key : f.limitKeys) {
        if (!key.empty())
            readNumberAfter(t, key, facts.limit);
    }
    if (!f.playersKey.empty())
        readNumberAfter(t, f.playersKey, facts.players);
    if (f.playerLines)
        facts.players = playerLinesOf(t.bytes);
    if (f.playerList != PlayerList::None)
        facts.players = listedPlayers(t.bytes, f.playerList);
    if (f.mapStyle != MapStyle::None)
        facts.map = mapAfter(t, f);
}

std::optional<int> byteAt(const QByteArray& d, qsizetype i)
{
    if (i >= d.size())
        return std::nullopt;
    return static_cast<unsigned char>(d[i]);
}

// Where the values sit after the strings of a binary info answer.
struct BinaryLayout {
    int zeroBytes;   // strings to walk past from index 6
    int mapAfter;    // the map starts after this zero byte
    int players;     // offsets from the byte after the last string
    int limit;
    int visibility;
};

constexpr BinaryLayout kOldInfo{5, 2, 0, 1, 5};  // 'm': address, name, map, folder, game
constexpr BinaryLayout kNewInfo{4, 1, 2, 3, 7};  // 'I': name, map, folder, game, app id
constexpr char kOldInfoType = 'm';
constexpr char kNewInfoType = 'I';

void parseBinary(const QByteArray& d, const BinaryLayout& layout, ReplyFacts& facts)
{
    if (!hasHeader(d))
        return;
    if (d.size() > 4 && d[4] == kChallengeType) {
        if (d.size() >= 5 + kChallengeSize)
            facts.challenge = d.mid(5, kChallengeSize);
        return;
    }
    facts.recognised = true;
    qsizetype i = 6;
    for (int zeros = 0; zeros < layout.zeroBytes; ++i) {
        if (i >= d.size())
            return;
        if (d[i] == '\0' && ++zeros == layout.mapAfter)
            facts.map = textUntil(d, i + 1, '\0');
    }
    facts.players = byteAt(d, i + layout.players);
    facts.limit = byteAt(d, i + layout.limit);
    if (const auto visibility = byteAt(d, i + layout.visibility))
        facts.publicServer = *visibility == 0;
}

}  // namespace

ReplyFacts parseReply(int kind, const QByteArray& datagram)
{
    ReplyFacts facts;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, datagram.size()); ++i)
        facts.counted = facts.counted || datagram[i] != '\0';
    if (kind == 1 || kind == 7) {
        // Servers of either engine may answer in either layout; its header byte tells which.
        const char type = datagram.size() > 4 ? datagram[4] : '\0';
        const BinaryLayout& layout = type == kOldInfoType ? kOldInfo
                                     : type == kNewInfoType ? kNewInfo
                                     : kind == 1 ? kOldInfo : kNewInfo;
        parseBinary(datagram, layout, facts);
        return facts;
    }
    for (const TextFormat& f : kTextFormats) {
        if (f.kinds[0] == kind || f.kinds[1] == kind) {
            parseText(datagram, f, facts);
            break;
        }
    }
    return facts;
}

QByteArray withChallenge(const QByteArray& request, const QByteArray& challenge)
{
    // The server reads the challenge after the request string, so that string must be closed.
    QByteArray out = request;
    if (!out.endsWith('\0'))
        out.append('\0');
    return out + challenge;
}

QString playersLabel(const ReplyFacts& facts)
{
    return QString::number(facts.players.value_or(0)) + QLatin1Char('/')
        + QString::number(facts.limit.value_or(0));
}

std::optional<int> adoptedQueryPort(const QString& queryPort, int senderPort)
{
    if (queryPort != QLatin1String("SCAN") || senderPort < 1 || senderPort > kMaxPort)
        return std::nullopt;
    return senderPort;
}

RuleVerdict judgeReply(const ReplyFacts& facts, const RuleInputs& in)
{
    RuleVerdict verdict;
    // A rule broken this early comes from the server's own configuration: a restart would break
    // it again within seconds, so the server stays stopped until someone starts it.
    verdict.restartAfterStop = in.ticks > kTicksBeforeRestart;
    const QString outcome = verdict.restartAfterStop
                                ? QStringLiteral(" - restarting server. (see Tallowick config)")
                                : QStringLiteral(" - server stopped, not restarted: broken within the first %1 checks after "
                                                 "its start, a restart would break it again. (see Tallowick config)")
                                      .arg(kTicksBeforeRestart);
    const int reported = facts.limit.value_or(0);
    const int allowed = in.commandLineLimit > 0 ? in.commandLineLimit : in.maxClients;
    if (in.maxClients > 0 && reported > allowed) {
        verdict.violations.push_back({Rule::PlayerLimit,
                                      QStringLiteral("Maxclients exceeds set limit (%1/%2)").arg(reported).arg(allowed) + outcome,
                                      QStringLiteral("Maxclients violation")});
    }
    if (facts.publicServer.value_or(false) && !in.allowPublicServers)
        verdict.violations.push_back(
            {Rule::PublicServer, QStringLiteral("Public server running") + outcome, QStringLiteral("Public server violation")});
    if (verdict.violations.empty())
        verdict.restartAfterStop = false;
    return verdict;
}
