// The status query at the end of each watchdog cycle, its replies and the port search.
#include "supervisor/supervision/query_check/query_check.h"

#include <algorithm>

#include "common/settings/settings_record.h"
#include "platform/clock.h"
#include "supervisor/log/event_log.h"
#include "supervisor/query/query_requests.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"

QueryCheck::QueryCheck(const EngineContext& context, const ServerCommandLine& commandLine, std::function<int()> cycles,
                       std::function<qint64()> serverPid, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_commandLine(commandLine),
      m_cycles(std::move(cycles)),
      m_serverPid(std::move(serverPid)),
      m_sockets(context.log)
{
    m_portSearchTimer.setInterval(kPortSearchStepMs);
    connect(&m_portSearchTimer, &QTimer::timeout, this, &QueryCheck::probeNextEndpoint);
    connect(&m_sockets, &QuerySockets::replyReceived, this, &QueryCheck::onQueryReply);
}

void QueryCheck::openSockets()
{
    QString description;
    m_sockets.openSockets(description);
}

void QueryCheck::closeSockets()
{
    m_portSearchTimer.stop();
    m_sockets.closeSockets();
}

void QueryCheck::resetForLaunch()
{
    m_unanswered = 0;
    m_replyCount = 0;
}

void QueryCheck::runQueryCheck()
{
    const SettingsRecord& settings = m_context.settings;
    SupervisorState& state = m_context.state;
    QueryCycleInput in;
    in.queryDisabled = settings.queryDisabled != 0;
    in.tickCount = m_cycles();
    in.unansweredCount = m_unanswered;
    in.target = m_target;
    in.launched = m_commandLine.launched();
    in.maxClientsSetting = settings.maxClients;
    in.runningExecutables = [this] { return runningExecutables(m_serverPid()); };
    const QueryCycleOutcome out = queryCycle(in);

    m_target = out.target;
    // A server with no query of its own is sent nothing, so nothing goes unanswered: counting
    // would have the watchdog restart a healthy server.
    if (m_target.kind != 0)
        m_unanswered = out.unansweredCount;
    if (out.labels.queryStatusText) state.setQueryStatusText(*out.labels.queryStatusText);
    if (out.labels.queryIp) state.setQueryHostText(*out.labels.queryIp);
    if (out.labels.queryPort) state.setQueryPortText(*out.labels.queryPort);
    if (out.labels.maxClients) state.setMaxClientsText(*out.labels.maxClients);
    if (out.labels.currentPlayers) state.setPlayersText(*out.labels.currentPlayers);
    if (!out.logLine.isEmpty())
        m_context.log.append(out.logLine);

    m_challengeAnswered = false;
    if (out.sendQuery) {
        m_sockets.setQueryKind(m_target.kind);
        m_sockets.sendQuery(m_target.host, out.port);
        m_sinceRequest.start();
    }
    switch (out.portSearch) {
    case PortSearchAction::Start:
        m_portSearchTimer.stop();
        startPortSearch();
        break;
    case PortSearchAction::GiveUp:
        m_portSearchTimer.stop();
        break;
    case PortSearchAction::None:
        break;
    }
}

void QueryCheck::startPortSearch()
{
    const PortSearchResult result = findServerUdpEndpoints(m_serverPid());
    if (result.status == PortSearchStatus::LimitUser) {
        const QString entry = applyPortSearchStatus(result.status, m_target);
        if (!entry.isEmpty())
            m_context.log.append(entry);
        m_context.state.setQueryHostText(m_target.host);
        m_context.state.setQueryPortText(m_target.port);
        return;
    }
    m_portSearch.setTable(result.endpoints);
    m_portSearchTimer.start();
}

void QueryCheck::probeNextEndpoint()
{
    const PortSearchWalk::Tick tick = m_portSearch.probeNextEndpoint(m_target.port, [this](const UdpEndpoint& endpoint) {
        m_sockets.setQueryKind(m_target.kind);
        m_sockets.sendQuery(endpoint.address, endpoint.port);
    });
    if (tick == PortSearchWalk::Tick::Stopped)
        m_portSearchTimer.stop();
}

void QueryCheck::onQueryReply(const QByteArray& datagram, const QHostAddress& from, quint16 port)
{
    SupervisorState& state = m_context.state;
    const ReplyFacts facts = parseReply(m_target.kind, datagram);
    if (facts.counted) {
        m_replyCount = std::min(m_replyCount + 1, 9999);
        m_unanswered = 0;
        m_failureStage = 0;
        m_lastReplyUtcMs = m_context.platform.clock.nowUtcMs();
        if (m_sinceRequest.isValid())
            m_lastRoundTripMs = m_sinceRequest.elapsed();
        state.setQueryStatusText(QStringLiteral("Query Received"));
    }
    if (const std::optional<int> adopted = adoptedQueryPort(m_target.port, port)) {
        m_target.port = QString::number(*adopted);
        m_target.host = queryHostText(from);
        state.setQueryHostText(m_target.host);
        state.setQueryPortText(m_target.port);
    }
    // Newer servers answer the info request with a challenge: ask once more with it.
    if (facts.challenge) {
        if (!m_challengeAnswered) {
            m_challengeAnswered = true;
            m_sockets.sendRequest(m_target.host, queryPortNumber(m_target.port),
                                  withChallenge(queryRequest(m_target.kind), *facts.challenge));
            m_sinceRequest.start();
        }
        return;
    }
    if (facts.map)
        emit mapReported(*facts.map);
    state.setPlayersText(playersLabel(facts));
    if (facts.players)
        state.playerHistory().record(m_context.platform.clock.nowUtcMs(), *facts.players);

    RuleInputs inputs;
    inputs.maxClients = m_context.settings.maxClients;
    inputs.allowPublicServers = m_context.settings.allowPublicServers != 0;
    inputs.commandLineLimit = m_target.playerLimit;
    inputs.ticks = m_cycles();
    const RuleVerdict verdict = judgeReply(facts, inputs);
    for (const Violation& v : verdict.violations) {
        emit ruleBroken(v, verdict.restartAfterStop);
        if (m_context.ended())
            return;
    }
}
