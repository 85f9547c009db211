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

// GoldSrc answers the same server in the 'I' layout too: protocol 48, name, map, folder, game,
// app id 10, players 12, limit 16, bots 0, 'd', 'l', visibility 0, VAC 1, version.
constexpr auto kGoldSrcNewInfo =
    "\xFF\xFF\xFF\xFF" "I" "\x30" "Zelt Test Server\0" "de_dust\0" "cstrike\0" "Counter-Strike\0"
    "\x0A\x00" "\x0C" "\x10" "\x00" "d" "l" "\x00" "\x01" "1.1.2.7\0"sv;

// A real ioq3ded (openarena-server) statusResponse: limit 12, map oa_dm1, three bots.
constexpr auto kIoq3Status =
    "\xFF" "\xFF" "\xFF" "\xFF" "statusResponse\n"
    "\\com_protocol\\71\\sv_maxclients\\12\\dmflags\\0\\fraglimit\\20\\timelimit\\0\\sv_hostname"
    "\\noname\\sv_minRate\\0\\sv_maxRate\\0\\sv_dlRate\\100\\sv_minPing\\0\\sv_maxPing\\0\\sv_fl"
    "oodProtect\\1\\g_maxGameClients\\0\\videoflags\\7\\capturelimit\\8\\g_doWarmup\\0\\g_allowV"
    "ote\\1\\g_voteGametypes\\/0/1/3/4/5/6/7/8/9/10/11/12/\\g_voteMaxTimelimit\\1000\\g_voteMinT"
    "imelimit\\0\\g_voteMaxFraglimit\\0\\g_voteMinFraglimit\\0\\g_delagHitscan\\0\\elimination_r"
    "oundtime\\120\\g_lms_mode\\0\\version\\ioq3 1.36+u20221123.70d07d9+dfsg-1/Debian linux-x86_"
    "64 Jan  8 2023\\com_gamename\\Quake3Arena\\g_gametype\\0\\mapname\\oa_dm1\\sv_privateClient"
    "s\\0\\sv_allowDownload\\0\\bot_minplayers\\0\\gamename\\baseoa\\elimflags\\0\\voteflags\\76"
    "7\\g_needpass\\0\\g_obeliskRespawnDelay\\10\\g_enableDust\\0\\g_enableBreath\\0\\g_rockets\\"
    "0\\g_instantgib\\0\\g_altExcellent\\0\\g_timestamp\\2026-12-24 08:59:12\n" "0 0 \"Sarge\"\n"
    "0 0 \"Grism\"\n" "0 0 \"Kyonshi\"\n"sv;

// Battlefield 2 over GameSpy 2: 00, the request's id, keys and values each closed by a zero
// byte, an empty key, then the player section.
constexpr auto kBf2GameSpy2 =
    "\x00" "\x04\x05\x06\x07" "hostname\0" "BF2 Server\0" "gamename\0" "battlefield2\0" "gamever\0"
    "1.5.3153-802.0\0" "mapname\0" "Strike at Karkand\0" "gametype\0" "gpm_cq\0" "numplayers\0" "12\0"
    "maxplayers\0" "64\0" "password\0" "0\0" "\0" "\0" "\x01" "player_\0" "\0" "Sgt\0" "\0"sv;

// Doom 3 info answers as real servers spell the password key.
constexpr auto kDoom3UsePass =
    "\xFF\xFF" "infoResponse\0" "\x01\x02\x03\x04" "\x29\x00\x01\x00" "si_usePass\0" "1\0"
    "si_maxPlayers\0" "8\0" "si_map\0" "game/mp/d3dm1\0" "\0\0"sv;
constexpr auto kDoom3NoPass =
    "\xFF\xFF" "infoResponse\0" "\x01\x02\x03\x04" "\x29\x00\x01\x00" "si_usePass\0" "0\0"
    "si_maxPlayers\0" "8\0" "si_map\0" "game/mp/d3dm1\0" "\0\0"sv;

// Doom 3 / Quake 4 info answer: FF FF, "infoResponse", challenge, protocol, key/value pairs, an
// empty pair, then per player its number, ping, rate and name (Quake 4: and clan), number 32 last,
// then the OS mask. A player number of 0 or a name of "\0" must not end the list early.
constexpr auto kDoom3 =
    "\xFF\xFF" "infoResponse\0" "\x01\x02\x03\x04" "\x29\x00\x01\x00" "si_name\0" "Doom 3 Server\0" "si_usepass\0"
    "0\0" "si_maxPlayers\0" "8\0" "si_map\0" "game/mp/d3dm1\0" "\0\0"
    "\x00" "\x32\x00" "\x00\x00\x00\x00" "Marine\0" "\x03" "\x20\x00" "\x20\x4E\x00\x00" "\0"
    "\x20" "\x01\x00\x00\x00"sv;

constexpr auto kQuake4 =
    "\xFF\xFF" "infoResponse\0" "\x05\x06\x07\x08" "\x55\x00\x02\x00" "si_name\0" "Quake 4 Server\0" "si_usepass\0"
    "1\0" "si_maxPlayers\0" "16\0" "si_map\0" "mp/q4dm1\0" "\0\0"
    "\x00" "\x28\x00" "\x10\x27\x00\x00" "Kane\0" "[SC]\0" "\x05" "\x3C\x00" "\x10\x27\x00\x00" "Voss\0" "\0"
    "\x20" "\x01\x00\x00\x00"sv;

// A Source server's challenge to the info request: S2C_CHALLENGE and four bytes to send back.
constexpr auto kChallenge = "\xFF\xFF\xFF\xFF" "A" "\x4B\xA1\x00\x7F"sv;

}  // namespace sample
