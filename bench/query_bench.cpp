// What reading a status reply and searching the server's UDP ports cost, per watchdog query.
#include <benchmark/benchmark.h>

#include <map>
#include <string_view>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "supervisor/query/port_discovery.h"
#include "supervisor/query/query_replies.h"

namespace {

using namespace std::string_view_literals;

// One typical reply per kind that has a reader.
const std::map<int, std::string_view> kReplies = {
    {1, "\xFF\xFF\xFF\xFF" "m" "127.0.0.1:27015\0" "Zelt Test Server\0" "de_dust\0" "cstrike\0"
        "Counter-Strike\0" "\x0C" "\x10" "\x2F" "d" "l" "\x00" "\x00" "\x01" "\x00"sv},
    {2, "\xFF\xFF\xFF\xFF" "statusResponse\n\\g_gametype\\dm\\gamename\\Call of Duty\\mapname\\mp_harbor"
        "\\protocol\\1\\sv_maxclients\\24\\sv_privateClients\\0\\pswrd\\0\\sv_hostname\\CoD Server\n"
        "0 48 \"Player One\"\n"sv},
    {3, "\xFF\xFF\xFF\xFF" "statusResponse\n\\gamename\\CoD:United Offensive\\sv_maxclients\\32\\pswrd\\1"
        "\\mapname\\mp_arnhem\n"sv},
    {4, "\xFF\xFF\xFF\xFF\x01" "statusResponse\n\\gamename\\mohaa\\g_maxplayers\\20\\sv_maxclients\\32"
        "\\mapname\\obj/obj_team1\\password\\True\n"sv},
    {5, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\JK2 Server\\sv_maxclients\\16\\g_needpass\\0"
        "\\mapname\\ffa_bespin\n2 30 \"Padawan\"\n"sv},
    {6, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\32\\g_needpass\\1\\mapname\\mp_ffa1\n"sv},
    {7, "\xFF\xFF\xFF\xFF" "I" "\x11" "Tallowick CS:S\0" "de_dust2\0" "cstrike\0" "Counter-Strike: Source\0"
        "\xF0\x00" "\x05" "\x18" "\x00" "d" "l" "\x01" "\x01" "1.0.0.34\0"sv},
    {8, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\20\\g_needpass\\0\\mapname\\mp_shop\\gametype\\ctf\n"sv},
    {9, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_maxclients\\20\\g_needpass\\1\\gamename\\etmain\\mapname\\oasis\n"
        "0 50 \"ET\\Player\"\n"sv},
    {10, "\\gamename\\opflashr\\gamever\\1.96\\hostname\\OFP Server\\mapname\\Intro\\gametype\\CTI"
         "\\numplayers\\5\\maxplayers\\10\\gamemode\\openplaying\\password\\0\\final\\\\queryid\\1.1"sv},
    {11, "\\hostname\\BF2 Server\\gamename\\battlefield2\\mapname\\Strike at Karkand\\numplayers\\12"
         "\\maxplayers\\64\\password\\0\\"sv},
    {12, "\x00" "\x7E\x7E\x7E\x7E" "hostname\0" "SF Server\0" "gamename\0" "sfsrv\0" "mapname\0"
         "SF Ostrava Dam\0" "numplayers\0" "4\0" "maxplayers\0" "16\0" "password\0" "1\0"sv},
    {13, "\\hostname\\Halo Server\\gamever\\01.00.09.0620\\hostport\\\\maxplayers\\16\\password\\0"
         "\\mapname\\bloodgulch\\dedicated\\1\\numplayers\\3\\gametype\\CTF\\final\\\\queryid\\1.1"sv},
    {15, "\xFF\xFF" "infoResponse\0" "\x01\x02\x03\x04" "\x29\x00\x01\x00" "si_usepass\0" "0\0"
         "si_maxPlayers\0" "8\0" "si_map\0" "game/mp/d3dm1\0" "\0\0"sv},
    {17, "\xFF\xFF\xFF\xFF" "statusResponse\n\\pswrd\\1\\sv_maxclients\\20\\mapname\\mp_toujane\n"sv},
    {21, "\xFF\xFF\xFF\xFF" "print\n\\cheats\\0\\deathmatch\\1\\gamename\\baseq2\\maxclients\\8\\mapname\\q2dm1"
         "\\needpass\\0\n0 25 \"q2player\"\n"sv},
    {22, "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\Q3 Server\\sv_maxclients\\16\\g_needpass\\1"
         "\\gamename\\baseq3\\mapname\\q3dm17\n3 45 \"Doom\"\n"sv},
    {23, "\xFF\xFF" "infoResponse\0" "\x05\x06\x07\x08" "\x55\x00\x02\x00" "si_usepass\0" "1\0"
         "si_maxPlayers\0" "16\0" "\0\0"sv},
    {24, "rvnshld\\hostname\\RS Server\\mapname\\Peaks Resort\\numplayers\\2\\maxplayers\\8\\password\\1\\"sv},
};

void ParseReply(benchmark::State& state)
{
    const std::string_view text = kReplies.at(static_cast<int>(state.range(0)));
    const QByteArray reply(text.data(), static_cast<qsizetype>(text.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseReply(static_cast<int>(state.range(0)), reply));
}
BENCHMARK(ParseReply)->Apply([](benchmark::internal::Benchmark* b) {
    for (const auto& [kind, reply] : kReplies)
        b->Arg(kind);
})->Unit(benchmark::kNanosecond);

// The search over this process's own tables while it holds `range(0)` bound UDP sockets.
void PortSearchOwnProcess(benchmark::State& state)
{
    std::vector<int> fds;
    for (int i = 0; i < state.range(0); ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0: the kernel picks one, so every socket has a row in /proc/net/udp.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            state.SkipWithError("socket or bind failed");
            break;
        }
        fds.push_back(fd);
    }
    std::size_t found = 0;
    for (auto _ : state) {
        const PortSearchResult result = findServerUdpEndpoints(::getpid());
        found = result.endpoints.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["endpoints"] = static_cast<double>(found);
    for (int fd : fds)
        ::close(fd);
}
BENCHMARK(PortSearchOwnProcess)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

// What a check costs while the game is not known yet: the executables of this process's tree,
// read from the whole process table.
void RunningExecutablesOwnProcess(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        found = runningExecutables(::getpid()).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["executables"] = static_cast<double>(found);
}
BENCHMARK(RunningExecutablesOwnProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
