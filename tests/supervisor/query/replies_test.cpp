// Status replies per query kind, the rules they break, and replies cut short.
#include "supervisor/query/query_replies.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/supervisor/query/sample_replies.h"

namespace {

using namespace std::string_view_literals;
using namespace sample;

std::optional<std::string> mapOf(const ReplyFacts& facts)
{
    if (!facts.map)
        return std::nullopt;
    return facts.map->toStdString();
}

// Replies as the servers send them, beside those of sample_replies.h.
constexpr auto kCod =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\g_gametype\\dm\\gamename\\Call of Duty\\mapname\\mp_harbor"
    "\\protocol\\1\\sv_maxclients\\24\\sv_privateClients\\0\\pswrd\\0\\sv_hostname\\CoD Server\n"
    "0 48 \"Player One\"\n"sv;

constexpr auto kCodUoPrivate =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\CoD:United Offensive\\sv_maxclients\\32\\pswrd\\1"
    "\\mapname\\mp_arnhem\n"sv;

// The later key wins: "maxclients\" follows "maxplayers\".
constexpr auto kMohaa =
    "\xFF\xFF\xFF\xFF\x01" "statusResponse\n\\gamename\\mohaa\\g_maxplayers\\20\\sv_maxclients\\32"
    "\\mapname\\obj/obj_team1\\password\\True\n"sv;

constexpr auto kJk2 =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\JK2 Server\\sv_maxclients\\16\\g_needpass\\0"
    "\\mapname\\ffa_bespin\n2 30 \"Padawan\"\n"sv;

constexpr auto kJka =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\32\\g_needpass\\1\\mapname\\mp_ffa1\n"sv;

constexpr auto kSof2 =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\20\\g_needpass\\0\\mapname\\mp_shop\\gametype\\ctf\n"sv;

// The map is the last key of the info line: the player lines must not become part of it.
constexpr auto kEt =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\20\\g_needpass\\1\\gamename\\etmain\\mapname\\oasis\n"
    "0 50 \"ET\\Player\"\n"sv;

constexpr auto kOfp =
    "\\gamename\\opflashr\\gamever\\1.96\\hostname\\OFP Server\\mapname\\Intro\\gametype\\CTI"
    "\\numplayers\\5\\maxplayers\\10\\gamemode\\openplaying\\password\\0\\final\\\\queryid\\1.1"sv;

constexpr auto kBf2 =
    "\\hostname\\BF2 Server\\gamename\\battlefield2\\mapname\\Strike at Karkand\\numplayers\\12"
    "\\maxplayers\\64\\password\\0\\"sv;

// GameSpy2 answer: 00, the request's id, then zero-separated keys and values.
constexpr auto kGameSpy2 =
    "\x00" "\x7E\x7E\x7E\x7E" "hostname\0" "SF Server\0" "gamename\0" "sfsrv\0" "mapname\0"
    "SF Ostrava Dam\0" "numplayers\0" "4\0" "maxplayers\0" "16\0" "password\0" "1\0"sv;

constexpr auto kHalo =
    "\\hostname\\Halo Server\\gamever\\01.00.09.0620\\hostport\\\\maxplayers\\16\\password\\0"
    "\\mapname\\bloodgulch\\dedicated\\1\\numplayers\\3\\gametype\\CTF\\final\\\\queryid\\1.1"sv;

constexpr auto kCod2 =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\pswrd\\1\\sv_maxclients\\20\\mapname\\mp_toujane\n"sv;

constexpr auto kQuake2 =
    "\xFF\xFF\xFF\xFF" "print\n\\cheats\\0\\deathmatch\\1\\gamename\\baseq2\\maxclients\\8\\mapname\\q2dm1"
    "\\needpass\\0\n0 25 \"q2player\"\n"sv;

constexpr auto kQuake3Private =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\Q3 Server\\sv_maxclients\\16\\g_needpass\\1"
    "\\gamename\\baseq3\\mapname\\q3dm17\n3 45 \"Doom\"\n"sv;

constexpr auto kQuake3Public =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\Q3 Server\\sv_maxclients\\16\\g_needpass\\0"
    "\\gamename\\baseq3\\mapname\\q3dm17\n"sv;

constexpr auto kRavenShield =
    "rvnshld\\hostname\\RS Server\\mapname\\Peaks Resort\\numplayers\\2\\maxplayers\\8\\password\\1\\"sv;

struct ReplyCase {
    const char* name;
    int kind;
    std::string_view reply;
    bool recognised;
    std::optional<int> players;
    std::optional<int> limit;
    std::optional<bool> publicServer;
    std::optional<std::string> map;
    const char* label;
};

const ReplyCase kReplyCases[] = {
    {"goldsrc", 1, kOldInfo, true, 12, 16, true, "de_dust", "12/16"},
    {"source", 7, kNewInfo, true, 5, 24, false, "de_dust2", "5/24"},
    // The Quake-style status replies count their player lines.
    {"cod", 2, kCod, true, 1, 24, true, "mp_harbor", "1/24"},
    {"coduo private", 3, kCodUoPrivate, true, 0, 32, false, "mp_arnhem", "0/32"},
    {"mohaa", 4, kMohaa, true, 0, 32, false, "obj/obj_team1", "0/32"},
    {"jk2", 5, kJk2, true, 1, 16, true, "ffa_bespin", "1/16"},
    {"jka", 6, kJka, true, 0, 32, false, "mp_ffa1", "0/32"},
    {"sof2", 8, kSof2, true, 0, 20, true, "mp_shop", "0/20"},
    {"et", 9, kEt, true, 1, 20, false, "oasis", "1/20"},
    {"ofp", 10, kOfp, true, 5, 10, true, "Intro", "5/10"},
    {"bf2", 11, kBf2, true, 12, 64, true, "Strike_at_Karkand", "12/64"},
    {"gamespy2", 12, kGameSpy2, true, 4, 16, false, "SFOstrava_Dam", "4/16"},
    {"halo", 13, kHalo, true, 3, 16, true, "bloodgulch", "3/16"},
    {"doom3", 15, kDoom3, true, 2, 8, true, "game/mp/d3dm1", "2/8"},
    {"cod2", 17, kCod2, true, 0, 20, false, "mp_toujane", "0/20"},
    {"quake2", 21, kQuake2, true, 1, 8, true, "q2dm1", "1/8"},
    {"quake3 needpass", 22, kQuake3Private, true, 1, 16, false, "q3dm17", "1/16"},
    {"quake3 open", 22, kQuake3Public, true, 0, 16, true, "q3dm17", "0/16"},
    {"quake4", 23, kQuake4, true, 2, 16, false, "mp/q4dm1", "2/16"},
    {"ravenshield", 24, kRavenShield, true, 2, 8, false, "Peaks_Resort", "2/8"},
    // As the real servers send them.
    {"ioq3ded with three bots", 22, kIoq3Status, true, 3, 12, true, "oa_dm1", "3/12"},
    {"goldsrc in the 'I' layout", 1, kGoldSrcNewInfo, true, 12, 16, true, "de_dust", "12/16"},
    {"source in the 'm' layout", 7, kOldInfo, true, 12, 16, true, "de_dust", "12/16"},
    {"bf2 zero-separated", 11, kBf2GameSpy2, true, 12, 64, true, "Strike_at_Karkand", "12/64"},
    {"ravenshield zero-separated", 24, "\x00\x01\x02\x03\x04" "rvnshld\0" "mapname\0" "Peaks Resort\0"
        "numplayers\0" "2\0" "maxplayers\0" "8\0" "password\0" "1\0"sv, true, 2, 8, false, "Peaks_Resort", "2/8"},
    {"doom3 si_usePass 1", 15, kDoom3UsePass, true, 0, 8, false, "game/mp/d3dm1", "0/8"},
    {"doom3 si_usePass 0", 15, kDoom3NoPass, true, 0, 8, true, "game/mp/d3dm1", "0/8"},
    {"quake4 si_usePass 1", 23, kDoom3UsePass, true, 0, 8, false, "game/mp/d3dm1", "0/8"},
    // A reply of another game is not recognised and yields nothing.
    {"quake3 read as doom3", 15, kQuake3Public, false, {}, {}, {}, {}, "0/0"},
    {"ofp read as quake3", 22, kOfp, true, 0, {}, true, "Intro", "0/0"},  // "\gamename\" is all it asks
    {"ofp read as cod", 2, kOfp, false, {}, {}, {}, {}, "0/0"},
    {"tribes", 18, "b++\x01\x02 tribes"sv, false, {}, {}, {}, {}, "0/0"},
    {"kind 0", 0, kCod, false, {}, {}, {}, {}, "0/0"},
    {"kind 16", 16, kGameSpy2, false, {}, {}, {}, {}, "0/0"},
    {"kind 26", 26, kCod, false, {}, {}, {}, {}, "0/0"},
    {"kind -1", -1, kCod, false, {}, {}, {}, {}, "0/0"},
};

TEST(ReplyParsing, ReadsEachKindFromItsReply)
{
    for (const ReplyCase& c : kReplyCases) {
        SCOPED_TRACE(c.name);
        const ReplyFacts facts = parseReply(c.kind, bytes(c.reply));
        EXPECT_TRUE(facts.counted);
        EXPECT_EQ(facts.recognised, c.recognised);
        EXPECT_EQ(facts.players, c.players);
        EXPECT_EQ(facts.limit, c.limit);
        EXPECT_EQ(facts.publicServer, c.publicServer);
        EXPECT_EQ(mapOf(facts), c.map);
        EXPECT_FALSE(facts.challenge);
        EXPECT_EQ(playersLabel(facts).toStdString(), c.label);
    }
}

TEST(ReplyParsing, GoldSrcAnswersInBothLayoutsReadAlike)
{
    // Either reply, or one after the other, leaves the same players, limit and map.
    const ReplyFacts old = parseReply(1, bytes(kOldInfo));
    const ReplyFacts fresh = parseReply(1, bytes(kGoldSrcNewInfo));
    EXPECT_EQ(old.players, fresh.players);
    EXPECT_EQ(old.limit, fresh.limit);
    EXPECT_EQ(old.map, fresh.map);
    EXPECT_EQ(old.publicServer, fresh.publicServer);
}

TEST(ReplyParsing, ReadsTheWholeNumberAfterAKey)
{
    const struct {
        std::string_view after;  // what follows "sv_maxclients\" in a kind-22 reply
        std::optional<int> want;
    } cases[] = {
        {"128\\g_needpass\\1", 128},  // three digits, not 12
        {"8\\", 8},
        {"255", 255},
        {"4000\\", 255},  // saturated, so it still counts as above any setting
        {"\\g_needpass\\1", 0},
        {"x12", 0},
        {"-5\\", std::nullopt},  // does not fit: left as it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.after));
        const QByteArray reply = bytes("\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\baseq3\\sv_maxclients\\"sv)
            + bytes(c.after);
        EXPECT_EQ(parseReply(22, reply).limit, c.want);
    }
}

TEST(ReplyParsing, LaterLimitKeyWinsOnlyWhenItOccurs)
{
    EXPECT_EQ(parseReply(4, bytes("\\gamename\\mohaa\\maxplayers\\20\\maxclients\\128\\"sv)).limit, 128);
    EXPECT_EQ(parseReply(4, bytes("\\gamename\\mohaa\\maxplayers\\20\\"sv)).limit, 20);
    EXPECT_EQ(parseReply(4, bytes("\\gamename\\mohaa\\maxclients\\-1\\maxplayers\\20\\"sv)).limit, 20);
    EXPECT_EQ(parseReply(12, bytes("\0hostname\0h\0maxplayers\0" "128\0"sv)).limit, 128);
}

TEST(ReplyParsing, MapRunsToTheEndWhenNoTerminatorFollows)
{
    const struct {
        int kind;
        std::string_view reply;
        const char* want;
    } cases[] = {
        {11, "\\hostname\\BF2 Server\\mapname\\Strike at Karkand"sv, "Strike_at_Karkand"},
        {8, "statusResponse\n\\sv_maxclients\\20\\mapname\\mp_shop"sv, "mp_shop"},
        {12, "\0\x7E\x7E\x7E\x7Ehostname\0h\0mapname\0" "SF Hue City"sv, "SFHue_City"},
        {1, "\xFF\xFF\xFF\xFF" "m" "127.0.0.1:27015\0" "name\0" "de_aztec"sv, "de_aztec"},
        {7, "\xFF\xFF\xFF\xFF" "I" "\x11" "name\0" "cs_office"sv, "cs_office"},
        {11, "\\hostname\\h\\mapname\\"sv, ""},  // named but empty: still set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(mapOf(parseReply(c.kind, bytes(c.reply))), c.want);
    }
}

TEST(ReplyParsing, ZeroHeaderIsReadButNotCounted)
{
    const ReplyFacts facts = parseReply(
        12, bytes("\0\0\0\0" "hostname\0h\0numplayers\0" "3\0" "maxplayers\0" "10\0" "password\0" "0\0"sv));
    EXPECT_FALSE(facts.counted);
    EXPECT_TRUE(facts.recognised);
    EXPECT_EQ(playersLabel(facts), QStringLiteral("3/10"));
    EXPECT_EQ(facts.publicServer, true);

    // Any one non-zero byte of the four counts; a failed receive gives nothing at all.
    EXPECT_TRUE(parseReply(0, bytes("\0\0\0\x01"sv)).counted);
    EXPECT_FALSE(parseReply(0, bytes("\0\0\0"sv)).counted);
    const ReplyFacts none = parseReply(22, QByteArray());
    EXPECT_FALSE(none.counted);
    EXPECT_FALSE(none.recognised);
    EXPECT_EQ(playersLabel(none), QStringLiteral("0/0"));
}

TEST(ReplyParsing, ReadsPastTheOldBufferSize)
{
    // A long server name pushes the limit beyond the first 1024 bytes.
    const QByteArray reply = bytes("\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\baseq3\\sv_hostname\\"sv)
        + QByteArray(2000, 'x') + bytes("\\sv_maxclients\\24\\g_needpass\\1\n"sv);
    const ReplyFacts facts = parseReply(22, reply);
    EXPECT_EQ(facts.limit, 24);
    EXPECT_EQ(facts.publicServer, false);
}

TEST(ReplyParsing, SourceChallengeCountsAndIsHandedBack)
{
    const QByteArray reply = bytes(kChallenge);
    for (int kind : {1, 7}) {
        SCOPED_TRACE(kind);
        const ReplyFacts facts = parseReply(kind, reply);
        EXPECT_TRUE(facts.counted);
        EXPECT_FALSE(facts.recognised);
        ASSERT_TRUE(facts.challenge);
        EXPECT_EQ(*facts.challenge, bytes("\x4B\xA1\x00\x7F"sv));
        EXPECT_FALSE(facts.players || facts.limit || facts.publicServer || facts.map);
    }
    // Cut short, it carries no challenge; for a text kind it is no challenge at all.
    EXPECT_FALSE(parseReply(7, reply.left(8)).challenge);
    EXPECT_FALSE(parseReply(22, reply).challenge);

    const QByteArray request = bytes("\xFF\xFF\xFF\xFF" "TSource Engine Query"sv);
    EXPECT_EQ(withChallenge(request, bytes("\x4B\xA1\x00\x7F"sv)),
              bytes("\xFF\xFF\xFF\xFF" "TSource Engine Query\0" "\x4B\xA1\x00\x7F"sv));
    EXPECT_EQ(withChallenge(request + '\0', bytes("abcd"sv)), request + '\0' + "abcd");
}

TEST(ReplyParsing, EveryPrefixOfABinaryReplyParses)
{
    for (const auto& [kind, reply] : {std::pair{1, kOldInfo}, std::pair{7, kNewInfo}}) {
        SCOPED_TRACE(kind);
        const ReplyFacts whole = parseReply(kind, bytes(reply));
        for (std::size_t n = 0; n < reply.size(); ++n) {
            SCOPED_TRACE(n);
            // A copy of exactly n bytes, so a read past it is a read past the allocation.
            const ReplyFacts cut = parseReply(kind, bytes(reply.substr(0, n)));
            // A prefix may lack values, but never reports one the whole reply does not.
            EXPECT_TRUE(!cut.players || cut.players == whole.players);
            EXPECT_TRUE(!cut.limit || cut.limit == whole.limit);
            EXPECT_TRUE(!cut.publicServer || cut.publicServer == whole.publicServer);
            EXPECT_TRUE(!cut.map || whole.map->startsWith(*cut.map));
        }
    }
}

TEST(ReplyParsing, EveryPrefixOfATextReplyParses)
{
    for (const ReplyCase& c : kReplyCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t n = 0; n <= c.reply.size(); ++n)
            parseReply(c.kind, bytes(c.reply.substr(0, n)));
    }
}

TEST(ReplyRules, PlayerLimit)
{
    const struct {
        int maxClients;
        int commandLine;
        std::optional<int> reported;
        const char* log;  // nullptr: no violation
    } cases[] = {
        {20, 0, 24, "Maxclients exceeds set limit (24/20) - restarting server. (see Tallowick config)"},
        {20, 0, 20, nullptr},
        {20, 24, 24, nullptr},  // the command line's limit replaces the setting
        {20, 24, 25, "Maxclients exceeds set limit (25/24) - restarting server. (see Tallowick config)"},
        {20, 10, 15, "Maxclients exceeds set limit (15/10) - restarting server. (see Tallowick config)"},
        {0, 0, 255, nullptr},
        {0, 24, 30, nullptr},  // no setting: no rule at all
        {20, 0, std::nullopt, nullptr},
        {100, 0, 128, "Maxclients exceeds set limit (128/100) - restarting server. (see Tallowick config)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxClients << " " << c.commandLine << " " << c.reported.value_or(-1));
        ReplyFacts facts;
        facts.limit = c.reported;
        const RuleVerdict verdict = judgeReply(facts, {c.maxClients, true, c.commandLine, 50});
        if (!c.log) {
            EXPECT_TRUE(verdict.violations.empty());
            EXPECT_FALSE(verdict.restartAfterStop);
            continue;
        }
        ASSERT_EQ(verdict.violations.size(), 1U);
        EXPECT_EQ(verdict.violations[0].rule, Rule::PlayerLimit);
        EXPECT_EQ(verdict.violations[0].logText.toStdString(), c.log);
        EXPECT_EQ(verdict.violations[0].statusText, QStringLiteral("Maxclients violation"));
        EXPECT_TRUE(verdict.restartAfterStop);
    }
}

TEST(ReplyRules, PublicServerFromAQuake3Reply)
{
    const RuleInputs banned{0, false, 0, 50};
    EXPECT_TRUE(judgeReply(parseReply(22, bytes(kQuake3Private)), banned).violations.empty());
    EXPECT_TRUE(judgeReply(parseReply(22, bytes(kQuake3Public)), {0, true, 0, 50}).violations.empty());

    const RuleVerdict verdict = judgeReply(parseReply(22, bytes(kQuake3Public)), banned);
    ASSERT_EQ(verdict.violations.size(), 1U);
    EXPECT_EQ(verdict.violations[0].rule, Rule::PublicServer);
    EXPECT_EQ(verdict.violations[0].logText,
              QStringLiteral("Public server running - restarting server. (see Tallowick config)"));
    EXPECT_EQ(verdict.violations[0].statusText, QStringLiteral("Public server violation"));
    EXPECT_TRUE(verdict.restartAfterStop);
}

TEST(ReplyRules, CodReplyAboveTheSettingBreaksBothRulesInOrder)
{
    const RuleVerdict verdict = judgeReply(parseReply(2, bytes(kCod)), {20, false, 0, 50});
    ASSERT_EQ(verdict.violations.size(), 2U);
    EXPECT_EQ(verdict.violations[0].logText,
              QStringLiteral("Maxclients exceeds set limit (24/20) - restarting server. (see Tallowick config)"));
    EXPECT_EQ(verdict.violations[1].rule, Rule::PublicServer);
}

TEST(ReplyRules, RestartsOnlyAfterFifteenTicksAndSaysSo)
{
    ReplyFacts facts;
    facts.limit = 24;
    facts.publicServer = true;
    const QString stopped = QStringLiteral(" - server stopped, not restarted: broken within the first 15 checks after "
                                           "its start, a restart would break it again. (see Tallowick config)");
    const QString restarting = QStringLiteral(" - restarting server. (see Tallowick config)");
    for (const auto& [ticks, restart] : {std::pair{0, false}, std::pair{15, false}, std::pair{16, true}, std::pair{50, true}}) {
        SCOPED_TRACE(ticks);
        const RuleVerdict verdict = judgeReply(facts, {20, false, 0, ticks});
        ASSERT_EQ(verdict.violations.size(), 2U);
        EXPECT_EQ(verdict.restartAfterStop, restart);
        const QString& outcome = restart ? restarting : stopped;
        EXPECT_EQ(verdict.violations[0].logText, QStringLiteral("Maxclients exceeds set limit (24/20)") + outcome);
        EXPECT_EQ(verdict.violations[1].logText, QStringLiteral("Public server running") + outcome);
    }
}

TEST(ReplyRules, FailedReceiveBreaksNothing)
{
    EXPECT_TRUE(judgeReply(parseReply(1, QByteArray()), {1, false, 1, 50}).violations.empty());
}

TEST(ReplyRules, AdoptsAnySenderPortWhileScanning)
{
    const struct {
        const char* queryPort;
        int sender;
        std::optional<int> want;
    } cases[] = {
        {"SCAN", 1, 1}, {"SCAN", 27016, 27016}, {"SCAN", 32767, 32767}, {"SCAN", 32768, 32768},
        {"SCAN", 40001, 40001}, {"SCAN", 65535, 65535},
        {"SCAN", 0, std::nullopt}, {"SCAN", 65536, std::nullopt}, {"SCAN", -1, std::nullopt},
        {"27015", 27016, std::nullopt}, {"SCANFAILED", 40001, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(adoptedQueryPort(QString::fromLatin1(c.queryPort), c.sender), c.want);
    }
}

}  // namespace
