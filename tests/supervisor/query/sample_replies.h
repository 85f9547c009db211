// Replies as the servers send them, shared by the parser, cross-check and watchdog tests.
// Adjacent literals keep a hex escape from eating the next character.
#pragma once

#include <string_view>

#include <QByteArray>

namespace sample {

using namespace std::string_view_literals;

inline QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// GoldSrc info answer 'm': address, name, map, folder, game; players 12, limit 16, protocol 47,
// 'd', 'l', visibility 0, no mod, VAC 1, bots 0.
constexpr auto kOldInfo =
    "\xFF\xFF\xFF\xFF" "m" "127.0.0.1:27015\0" "Zelt Test Server\0" "de_dust\0" "cstrike\0"
    "Counter-Strike\0" "\x0C" "\x10" "\x2F" "d" "l" "\x00" "\x00" "\x01" "\x00"sv;

// Source A2S_INFO answer 'I': protocol 17, name, map, folder, game, app id 240, players 5,
// limit 24, bots 0, 'd', 'l', visibility 1, VAC 1, version.
constexpr auto kNewInfo =
    "\xFF\xFF\xFF\xFF" "I" "\x11" "Tallowick CS:S\0" "de_dust2\0" "cstrike\0" "Counter-Strike: Source\0"
    "\xF0\x00" "\x05" "\x18" "\x00" "d" "l" "\x01" "\x01" "1.0.0.34\0"sv;

// A Source server's challenge to the info request: S2C_CHALLENGE and four bytes to send back.
constexpr auto kChallenge = "\xFF\xFF\xFF\xFF" "A" "\x4B\xA1\x00\x7F"sv;

}  // namespace sample
