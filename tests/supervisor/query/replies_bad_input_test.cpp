// Replies that no server should send: empty, oversized, random, unterminated, over-counted.
#include "supervisor/query/query_replies.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "supervisor/query/query_requests.h"
#include "tests/supervisor/query/sample_replies.h"

namespace {

using namespace std::string_view_literals;
using namespace sample;

// The openings the parser keys on, so random tails reach past the recognition test.
const std::string_view kOpenings[] = {
    ""sv, "\xFF\xFF\xFF\xFF"sv, "\xFF\xFF\xFF\xFF" "m"sv, "\xFF\xFF\xFF\xFF" "I\x11"sv,
    "\xFF\xFF\xFF\xFF" "A"sv, "\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\"sv,
    "\xFF\xFF" "infoResponse\0"sv, "\\hostname\\"sv, "\0\x7E\x7E\x7E\x7E" "hostname\0"sv, "rvnshld\\"sv,
};

void expectSane(int kind, const QByteArray& reply)
{
    const ReplyFacts facts = parseReply(kind, reply);
    EXPECT_TRUE(facts.players.value_or(0) >= 0 && facts.players.value_or(0) <= 255) << *facts.players;
    EXPECT_TRUE(facts.limit.value_or(0) >= 0 && facts.limit.value_or(0) <= 255) << *facts.limit;
    EXPECT_EQ(facts.challenge.value_or(QByteArray(4, 'x')).size(), 4);
    EXPECT_EQ(facts.counted, reply.left(4).count('\0') != reply.left(4).size());
    judgeReply(facts, {20, false, 0, 50});
}

TEST(ReplyBadInput, EveryKindSurvivesDegenerateReplies)
{
    std::vector<QByteArray> replies = {QByteArray(), QByteArray(1, '\0'), QByteArray(1, '\xFF'),
                                       QByteArray(1, '\\'), QByteArray(64 * 1024, '\0'),
                                       QByteArray(64 * 1024, '\xFF'), QByteArray(64 * 1024, '\\')};
    for (std::string_view opening : kOpenings) {
        // Each opening alone, and followed by 64 KB without a single terminator.
        replies.push_back(bytes(opening));
        replies.push_back(bytes(opening) + QByteArray(64 * 1024, 'a'));
    }
    for (int kind = -1; kind <= kLastQueryKind + 1; ++kind) {
        SCOPED_TRACE(kind);
        for (const QByteArray& reply : replies) {
            SCOPED_TRACE(reply.left(16).toHex().toStdString() + " size " + std::to_string(reply.size()));
            expectSane(kind, reply);
        }
    }
}

TEST(ReplyBadInput, EveryKindSurvivesRandomReplies)
{
    std::mt19937 random(20240601);  // fixed: a failure names a reproducible reply
    for (int round = 0; round < 300; ++round) {
        const std::string_view opening = kOpenings[random() % std::size(kOpenings)];
        QByteArray reply = bytes(opening);
        const std::uint32_t tail = round == 0 ? 64 * 1024 : random() % 600;
        for (std::uint32_t i = 0; i < tail; ++i)
            reply.append(static_cast<char>(random() & 0xFF));
        SCOPED_TRACE(reply.left(32).toHex().toStdString());
        for (int kind = 0; kind <= kLastQueryKind; ++kind) {
            SCOPED_TRACE(kind);
            expectSane(kind, reply);
        }
    }
}

TEST(ReplyBadInput, UnterminatedStringsGiveNoCounts)
{
    // The binary answers hold their counts after the strings: with no end to the strings there
    // are no counts, and the map runs to the end of the datagram.
    const QByteArray rest(64 * 1024, 'a');
    const struct {
        int kind;
        std::string_view opening;
        bool mapSet;
    } cases[] = {
        {1, "\xFF\xFF\xFF\xFF" "m"sv, false},
        {1, "\xFF\xFF\xFF\xFF" "m" "127.0.0.1:27015\0" "name\0"sv, true},
        {7, "\xFF\xFF\xFF\xFF" "I\x11"sv, false},
        {7, "\xFF\xFF\xFF\xFF" "I\x11" "name\0"sv, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bytes(c.opening).toHex().toStdString());
        const ReplyFacts facts = parseReply(c.kind, bytes(c.opening) + rest);
        EXPECT_TRUE(facts.recognised);
        EXPECT_FALSE(facts.players || facts.limit || facts.publicServer);
        EXPECT_EQ(facts.map.has_value(), c.mapSet);
        EXPECT_EQ(facts.map.value_or(rest).size(), rest.size());
    }
}

TEST(ReplyBadInput, CountsAboveAByteSaturate)
{
    // An oversized count stays above any limit setting instead of wrapping to a small number.
    const struct {
        int kind;
        std::string_view reply;
        std::optional<int> players;
        std::optional<int> limit;
    } cases[] = {
        {2, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\256\\"sv, 0, 255},
        {4, "\\gamename\\mohaa\\maxplayers\\100000000000000000000\\"sv, 0, 255},
        {10, "\\gamename\\ofp\\numplayers\\999\\maxplayers\\1000\\"sv, 255, 255},
        {11, "\\hostname\\h\\numplayers\\300\\maxplayers\\4294967297\\"sv, 255, 255},
        {12, "\0\x7E\x7E\x7E\x7E" "hostname\0h\0numplayers\0" "512\0maxplayers\0" "65536\0"sv, 255, 255},
        {15, "\xFF\xFF" "infoResponse\0" "si_maxPlayers\0" "9999999999\0"sv, {}, 255},
        {22, "\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\q3\\sv_maxclients\\2560\n"sv, 0, 255},
        {24, "rvnshld\\numplayers\\256\\maxplayers\\18446744073709551617\\"sv, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const ReplyFacts facts = parseReply(c.kind, bytes(c.reply));
        EXPECT_EQ(facts.players, c.players);
        EXPECT_EQ(facts.limit, c.limit);
        ASSERT_EQ(judgeReply(facts, {254, true, 0, 50}).violations.size(), 1U);
    }
}

}  // namespace
