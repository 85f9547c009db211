// The game's status query: one request per watchdog cycle, the replies and their rules, and the
// search for the query port among the server's sockets.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include "supervisor/query/port_discovery.h"
#include "supervisor/query/query_replies.h"
#include "supervisor/query/query_sockets.h"
#include "supervisor/query/query_target.h"

struct EngineContext;
class ServerCommandLine;

/// What the watchdog and the pages read of the query.
struct QueryFacts {
    int replyCount = 0;         // replies since the launch, up to 9999
    int unansweredQueries = 0;  // requests sent since the last reply
    int failureStage = 0;       // 0 to 2: forced closes so far; 3: query restarts given up
};

class QueryCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortSearchStepMs = 150;

    /// `cycles` and `serverPid` tell the watchdog's cycle count and the running server.
    QueryCheck(const EngineContext& context, const ServerCommandLine& commandLine, std::function<int()> cycles,
               std::function<qint64()> serverPid, QObject* parent = nullptr);

    void openSockets();
    void closeSockets();
    /// A new server: no reply yet, nothing unanswered.
    void resetForLaunch();
    /// The end of a watchdog cycle: detect the target, send the request, run the port search.
    void runQueryCheck();
    /// One reply from the query socket.
    void onQueryReply(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    /// Every 150 ms during a port search: the next endpoint of the server is asked.
    void probeNextEndpoint();

    QueryFacts facts() const { return {m_replyCount, m_unanswered, m_failureStage}; }
    /// Wall-clock time of the last counted reply (ms since the epoch); 0 before the first.
    qint64 lastReplyUtcMs() const { return m_lastReplyUtcMs; }
    /// Milliseconds from the last request to its counted reply; -1 before the first.
    qint64 lastRoundTripMs() const { return m_lastRoundTripMs; }
    /// The watchdog closed the server for unanswered queries (stage 1, 2) or gave up (3).
    void setFailureStage(int stage) { m_failureStage = stage; }
    /// Tests stand in for the requests a cycle leaves unanswered.
    void setUnanswered(int count) { m_unanswered = count; }
    const QueryTarget& target() const { return m_target; }
    /// A query whose process may outlive its launcher (the launcher's exit is no crash).
    bool launcherMayExit() const { return m_target.kind == 8; }
    QuerySockets& sockets() { return m_sockets; }
    QTimer& portSearchTimer() { return m_portSearchTimer; }

signals:
    /// A reply broke a rule (player limit, private server): stop, and start again if `restartAfter`.
    void ruleBroken(const Violation& violation, bool restartAfter);
    /// The server reported its map.
    void mapReported(const QString& map);

private:
    void startPortSearch();

    const EngineContext& m_context;
    const ServerCommandLine& m_commandLine;
    std::function<int()> m_cycles;
    std::function<qint64()> m_serverPid;
    QuerySockets m_sockets;
    QueryTarget m_target;
    int m_replyCount = 0;
    int m_unanswered = 0;
    int m_failureStage = 0;
    // Newer servers answer with a challenge: asked again once per cycle.
    bool m_challengeAnswered = false;
    QElapsedTimer m_sinceRequest;
    qint64 m_lastReplyUtcMs = 0;
    qint64 m_lastRoundTripMs = -1;
    PortSearchWalk m_portSearch;
    QTimer m_portSearchTimer;
};
