// Reading a game server's status reply, and the player-limit and public-server rules.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

/// What one status reply says. Every field that the reply did not give is empty.
struct ReplyFacts {
    /// Any of the first four bytes is non-zero: the reply proves the server is alive.
    bool counted = false;
    /// The reply passed the recognition test of its query kind.
    bool recognised = false;
    std::optional<int> players;      ///< 0 to 255
    std::optional<int> limit;        ///< the server's own client limit, 0 to 255
    std::optional<bool> publicServer;  ///< true: the server runs without a password
    std::optional<QString> map;      ///< set whenever the reply names a map, even as empty text
    /// A Source server's challenge (reply FF FF FF FF 41 + 4 bytes): resend the request with it.
    std::optional<QByteArray> challenge;
};

/// Reads one datagram of query kind `kind` (0 to 25; other kinds read nothing). Never reads past
/// `datagram` and never throws.
ReplyFacts parseReply(int kind, const QByteArray& datagram);

/// The info request `request` answered by `challenge`: the request string closed by its zero
/// byte, then the challenge bytes.
QByteArray withChallenge(const QByteArray& request, const QByteArray& challenge);

/// The players label: players "/" limit, 0 for what the reply did not give ("12/16", "0/0").
QString playersLabel(const ReplyFacts& facts);

/// While the query port is being searched for ("SCAN"), the sender's port to adopt (1 to 65535).
std::optional<int> adoptedQueryPort(const QString& queryPort, int senderPort);

struct RuleInputs {
    int maxClients = 0;               ///< settings; 0 = no limit
    bool allowPublicServers = true;   ///< settings
    int commandLineLimit = 0;         ///< +maxplayers and its variants; 0 = none
    int ticks = 0;                    ///< watchdog ticks since the last start
};

enum class Rule { PlayerLimit, PublicServer };

struct Violation {
    Rule rule;
    QString logText;      ///< for the event log
    QString statusText;   ///< for `statusText`
};

/// The broken rules of one reply, in the order they are acted on: for each, log, Stop, wait
/// 2 seconds, Start only when `restartAfterStop`, then show the status text. The log text says
/// which of the two follows.
struct RuleVerdict {
    std::vector<Violation> violations;
    bool restartAfterStop = false;  ///< more than 15 ticks since the start
};

RuleVerdict judgeReply(const ReplyFacts& facts, const RuleInputs& inputs);
