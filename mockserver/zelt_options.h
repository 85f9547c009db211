// The few options zelt reads from its command line to play a game server's part.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

/// Which status query zelt answers.
enum class StatusProtocol {
    Source,  // A2S_INFO, A2S_PLAYER and A2S_RULES, with the challenge round trip
    Quake3,  // getstatus and getinfo
};

/// What zelt reports and how it misbehaves. Every argument is still shown as given; these are
/// read from it besides.
struct ZeltOptions {
    StatusProtocol protocol = StatusProtocol::Source;
    QString game;                 // -game, shown as the game folder; "q3" picks the Quake 3 query
    int port = 27015;             // -port or +port (+set net_port for -game q3, default 27960)
    QString address = QStringLiteral("127.0.0.1");  // +ip (+set net_ip): loopback unless asked
    int players = 0;              // -players
    int maxPlayers = 16;          // -maxplayers or +maxplayers
    QString map = QStringLiteral("zelt_arena");     // +map
    QString hostname = QStringLiteral("Zelt test server");  // -hostname
    bool password = false;        // -password, or a non-empty +sv_password
    std::optional<int> freezeAfterMs;  // -freeze-after SECONDS
    std::optional<int> crashAfterMs;   // -crash-after SECONDS
    std::optional<int> dialogAfterMs;  // -dialog-after SECONDS
    QStringList problems;         // options whose values could not be used, in words
};

/// Reads the options from the arguments (not including the program name). Unknown arguments
/// are left alone; an option with a value it cannot use keeps its default and adds a problem.
ZeltOptions parseZeltOptions(const QStringList& args);

/// The exit code of -crash-after.
inline constexpr int kCrashExitCode = 3;
