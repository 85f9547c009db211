// The status query at the end of each watchdog cycle, its replies and the port search.
#include "common/text/plain_number.h"
#include "supervisor/query/query_replies.h"
#include "supervisor/query/query_requests.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::StartWinsock(const QString& description)
{
    QString text = description;
    m_sockets.StartWinsock(text);
}

void Supervisor::EndWinsock()
{
    NetScanTimer.stop();
    m_sockets.EndWinsock();
}

void Supervisor::queryStep()
{
    QueryCycleInput in;
    in.queryDisabled = m_settings.QueryDisable != 0;
    in.tickCount = tickCount;
    in.unansweredCount = unansweredQueries;
    in.target = queryTarget;
    in.launched = launchedCommandLine;
    in.maxClientsSetting = m_settings.MaxClients;
    const QueryCycleOutcome out = queryCycle(in);

    queryTarget = out.target;
    queryKind = queryTarget.kind;
    // A server with no query of its own is sent nothing, so nothing goes unanswered: counting
    // would have the watchdog restart a healthy server.
    if (queryTarget.kind != 0)
        unansweredQueries = out.unansweredCount;
    if (out.labels.udpcheck) m_state.setUdpcheck(*out.labels.udpcheck);
    if (out.labels.queryIp) m_state.setQueryIP(*out.labels.queryIp);
    if (out.labels.queryPort) m_state.setQueryPort(*out.labels.queryPort);
    if (out.labels.maxClients) m_state.setMaxClients(*out.labels.maxClients);
    if (out.labels.currentPlayers) m_state.setCurrentPlayers(*out.labels.currentPlayers);
    if (!out.logLine.isEmpty())
        m_log.WriteLog(out.logLine);

    m_challengeAnswered = false;
    if (out.sendQuery) {
        m_sockets.setQueryKind(queryTarget.kind);
        m_sockets.sendUDP(queryTarget.host, queryTarget.port);
    }
    switch (out.portSearch) {
    case PortSearchAction::Start:
        NetScanTimer.stop();
        ScanPIDTCP();
        break;
    case PortSearchAction::GiveUp:
        NetScanTimer.stop();
        break;
    case PortSearchAction::None:
        break;
    }
}

void Supervisor::ScanPIDTCP()
{
    const PortSearchResult result = findServerUdpEndpoints(serverPid);
    if (result.status == PortSearchStatus::LimitUser) {
        const QString entry = applyPortSearchStatus(result.status, queryTarget);
        if (!entry.isEmpty())
            m_log.WriteLog(entry);
        m_state.setQueryIP(queryTarget.host);
        m_state.setQueryPort(queryTarget.port);
        return;
    }
    m_netScan.setTable(result.endpoints);
    NetScanTimer.start();
}

void Supervisor::NetScanTimer_Timer()
{
    const NetScanWalk::Tick tick = m_netScan.NetScanTimer_Timer(queryTarget.port, [this](const UdpEndpoint& endpoint) {
        portSearchBusy = true;
        m_sockets.setQueryKind(queryTarget.kind);
        m_sockets.sendUDP(endpoint.address, QString::number(endpoint.port));
        portSearchBusy = false;
    });
    if (tick == NetScanWalk::Tick::Stopped)
        NetScanTimer.stop();
}

void Supervisor::NetCheckcmdMSG_mouseup(const QByteArray& datagram, const QHostAddress& from, quint16 port)
{
    const ReplyFacts facts = parseReply(queryKind, datagram);
    if (facts.counted) {
        replyCount = std::min(replyCount + 1, 9999);
        unansweredQueries = 0;
        queryFailureStage = 0;
        m_state.setUdpcheck(QStringLiteral("Query Received"));
    }
    if (const std::optional<int> adopted = adoptedQueryPort(queryTarget.port, port)) {
        queryTarget.port = QString::number(*adopted);
        queryTarget.host = queryHostText(from);
        m_state.setQueryIP(queryTarget.host);
        m_state.setQueryPort(queryTarget.port);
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
        SetCommandValue(QStringLiteral("*TKAUTOMAP*"), *facts.map);
    m_state.setCurrentPlayers(playersLabel(facts));

    RuleInputs inputs;
    inputs.MaxClients = m_settings.MaxClients;
    inputs.AllowPublicServers = m_settings.AllowPublicServers != 0;
    inputs.commandLineLimit = queryTarget.playerLimit;
    inputs.ticks = tickCount;
    const RuleVerdict verdict = judgeReply(facts, inputs);
    for (const Violation& v : verdict.violations) {
        m_log.WriteLog(v.logText);
        Menu_Stop_Click();
        int wait = 2;
        Sleep(wait);
        if (m_ended)
            return;
        if (verdict.restartAfterStop)
            Menu_Start_Click();
        m_state.setLabel3(v.statusText);
    }
}
