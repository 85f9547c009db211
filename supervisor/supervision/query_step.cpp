// The status query at the end of each watchdog cycle, its replies and the port search.
#include "common/text/plain_number.h"
#include "supervisor/query/query_replies.h"
#include "supervisor/query/query_requests.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::openSockets(const QString& description)
{
    QString text = description;
    m_sockets.openSockets(text);
}

void Supervisor::closeSockets()
{
    portSearchTimer.stop();
    m_sockets.closeSockets();
}

void Supervisor::runQueryCheck()
{
    QueryCycleInput in;
    in.queryDisabled = m_settings.queryDisabled != 0;
    in.tickCount = tickCount;
    in.unansweredCount = unansweredQueries;
    in.target = queryTarget;
    in.launched = launchedCommandLine;
    in.maxClientsSetting = m_settings.maxClients;
    const QueryCycleOutcome out = queryCycle(in);

    queryTarget = out.target;
    queryKind = queryTarget.kind;
    // A server with no query of its own is sent nothing, so nothing goes unanswered: counting
    // would have the watchdog restart a healthy server.
    if (queryTarget.kind != 0)
        unansweredQueries = out.unansweredCount;
    if (out.labels.queryStatusText) m_state.setQueryStatusText(*out.labels.queryStatusText);
    if (out.labels.queryIp) m_state.setQueryHostText(*out.labels.queryIp);
    if (out.labels.queryPort) m_state.setQueryPortText(*out.labels.queryPort);
    if (out.labels.maxClients) m_state.setMaxClientsText(*out.labels.maxClients);
    if (out.labels.currentPlayers) m_state.setPlayersText(*out.labels.currentPlayers);
    if (!out.logLine.isEmpty())
        m_log.append(out.logLine);

    m_challengeAnswered = false;
    if (out.sendQuery) {
        m_sockets.setQueryKind(queryTarget.kind);
        m_sockets.sendQuery(queryTarget.host, queryTarget.port);
    }
    switch (out.portSearch) {
    case PortSearchAction::Start:
        portSearchTimer.stop();
        startPortSearch();
        break;
    case PortSearchAction::GiveUp:
        portSearchTimer.stop();
        break;
    case PortSearchAction::None:
        break;
    }
}

void Supervisor::startPortSearch()
{
    const PortSearchResult result = findServerUdpEndpoints(serverPid);
    if (result.status == PortSearchStatus::LimitUser) {
        const QString entry = applyPortSearchStatus(result.status, queryTarget);
        if (!entry.isEmpty())
            m_log.append(entry);
        m_state.setQueryHostText(queryTarget.host);
        m_state.setQueryPortText(queryTarget.port);
        return;
    }
    m_netScan.setTable(result.endpoints);
    portSearchTimer.start();
}

void Supervisor::probeNextEndpoint()
{
    const PortSearchWalk::Tick tick = m_netScan.probeNextEndpoint(queryTarget.port, [this](const UdpEndpoint& endpoint) {
        portSearchBusy = true;
        m_sockets.setQueryKind(queryTarget.kind);
        m_sockets.sendQuery(endpoint.address, QString::number(endpoint.port));
        portSearchBusy = false;
    });
    if (tick == PortSearchWalk::Tick::Stopped)
        portSearchTimer.stop();
}

void Supervisor::onQueryReply(const QByteArray& datagram, const QHostAddress& from, quint16 port)
{
    const ReplyFacts facts = parseReply(queryKind, datagram);
    if (facts.counted) {
        replyCount = std::min(replyCount + 1, 9999);
        unansweredQueries = 0;
        queryFailureStage = 0;
        m_state.setQueryStatusText(QStringLiteral("Query Received"));
    }
    if (const std::optional<int> adopted = adoptedQueryPort(queryTarget.port, port)) {
        queryTarget.port = QString::number(*adopted);
        queryTarget.host = queryHostText(from);
        m_state.setQueryHostText(queryTarget.host);
        m_state.setQueryPortText(queryTarget.port);
    }
    // Newer servers answer the info request with a challenge: ask once more with it.
    if (facts.challenge) {
        if (!m_challengeAnswered) {
            m_challengeAnswered = true;
            m_sockets.sendRequest(queryTarget.host, queryTarget.port, withChallenge(queryRequest(queryKind), *facts.challenge));
        }
        return;
    }
    if (facts.map)
        setKeyword(QStringLiteral("*TKAUTOMAP*"), *facts.map);
    m_state.setPlayersText(playersLabel(facts));

    RuleInputs inputs;
    inputs.maxClients = m_settings.maxClients;
    inputs.allowPublicServers = m_settings.allowPublicServers != 0;
    inputs.commandLineLimit = queryTarget.playerLimit;
    inputs.ticks = tickCount;
    const RuleVerdict verdict = judgeReply(facts, inputs);
    for (const Violation& v : verdict.violations) {
        m_log.append(v.logText);
        requestStop();
        int wait = 2;
        Sleep(wait);
        if (m_ended)
            return;
        if (verdict.restartAfterStop)
            requestStart();
        m_state.setStatusText(v.statusText);
    }
}
