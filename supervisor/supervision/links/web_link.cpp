// The engine's side of the web control: what a page reads, what a form asks, and the listener.
#include "supervisor/supervision/links/web_link.h"

#include <cmath>

#include <QDateTime>

#include "common/settings/settings_file.h"
#include "platform/clock.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "supervisor/mail/mail_notifier.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/metrics_reply.h"
#include "supervisor/web/page_keywords.h"
#include "supervisor/web/status_json.h"
#include "supervisor/web/web_control.h"
#include "supervisor/web/web_users.h"

WebLink::WebLink(const EngineContext& context, const WebLinkParts& parts) : m_context(context), m_parts(parts) {}

WebLink::~WebLink() = default;

void WebLink::start()
{
    if (!m_control)
        m_control = std::make_unique<WebControl>(*this);
    m_control->server().startWebServer();
    const RemoteAccess& access = remoteAccess();
    if (m_control->server().listening() && loginsOff(access))
        append(QStringLiteral("WARNING: AUTH DISABLE: the web page asks for no login; anyone who reaches it is user 0 at level ")
               + QString::number(userLevel(access, 0)));
}

void WebLink::startMetricsRecord()
{
    m_metricsWritten.reset();
    writeMetricsRecord();
}

void WebLink::stop()
{
    if (m_control)
        m_control->server().stopWebServer();
}

bool WebLink::running() const
{
    return webServerStatus().contains(QLatin1String("Webserver running"));
}

QString WebLink::webServerStatus() const
{
    return m_control ? m_control->server().webServerStatus() : QStringLiteral("Webserver not running");
}

QString WebLink::lastError() const
{
    return m_control ? m_control->server().lastError() : QString();
}

QString WebLink::bindReason() const
{
    return m_control ? m_control->server().bindReason() : QString();
}

QString WebLink::replacePageKeywords(const QString& text)
{
    // Outside a page: user 0, no client address, no front-end user, nothing escaped.
    QString replaced = text;
    ::replacePageKeywords(replaced, keywordFacts(*this, PageUser{}, false));
    return replaced;
}

void WebLink::append(const QString& entry) { m_context.log.append(entry); }
RemoteAccess& WebLink::remoteAccess() { return m_context.remoteAccess; }
QString WebLink::instanceFolder() const { return m_context.instanceFolder(); }
QString WebLink::programFolder() const { return m_context.programFolder(); }
const Clock& WebLink::clock() const { return m_context.platform.clock; }
ErrorReport& WebLink::errors() { return m_context.errors; }
bool WebLink::disabled() const { return m_parts.controlFiles.disabled(); }
bool WebLink::launching() const { return m_parts.lifecycle.launching(); }
bool WebLink::startEnabled() const { return m_context.state.menuStartEnabled(); }
bool WebLink::stopEnabled() const { return m_context.state.menuStopEnabled(); }
QString WebLink::statusText() const { return m_context.state.statusText(); }
QString WebLink::savedCommandLine(const QString& option) const { return m_context.www.savedCommandLine(option); }
QString WebLink::commandLine() const { return m_context.state.commandLine(); }
SettingsRecord& WebLink::settings() { return m_context.settings; }
void WebLink::setCommandLine(const QString& line) { m_context.state.setCommandLine(line); }
void WebLink::requestRemoteDump() { m_parts.windows.requestDumpFromWeb(); }
void WebLink::setKeyword(const QString& keyword, const QString& value) { m_parts.commandLine.setKeyword(keyword, value); }
void WebLink::holdRestarts() { m_parts.pacer.holdRestarts(true); }
// A command carried out while the program ends (its waits run events) stops there.
void WebLink::requestStart()
{
    if (!m_context.ended() && !m_context.closing())
        m_parts.lifecycle.requestStart();
}

void WebLink::requestStop()
{
    if (!m_context.ended() && !m_context.closing())
        m_parts.lifecycle.requestStop();
}

void WebLink::executeCommand(const QString& command)
{
    if (!m_context.ended() && !m_context.closing()) {
        QString order = command;
        m_parts.schedule.executeCommand(order);
    }
}

void WebLink::writeMetricsRecord()
{
    const QString folder = instanceFolder();
    if (folder.isEmpty() || m_context.ended())
        return;
    InstanceMetrics metrics = engineMetrics(*this);
    // The record holds the launch time, not the uptime, so that it changes only when something
    // happens; the comparison comes before the text is built, which costs far more.
    metrics.uptimeSeconds = 0;
    const qint64 upMs = metrics.serverRunning ? m_parts.lifecycle.uptimeMs() : -1;
    if (upMs >= 0)
        metrics.serverStartedSeconds = std::round(static_cast<double>(m_context.platform.clock.nowUtcMs() - upMs) / 1000.0);
    if (m_metricsWritten == metrics)
        return;
    const QString path = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                         + QLatin1String(kMetricsFileName);
    const FileStatus status = writeFileAtomically(path, metricsRecord(metrics), FileMode::Shared);
    if (!status.ok() && !m_metricsWriteFailed)
        m_context.errors.report(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + status.reason());
    m_metricsWriteFailed = !status.ok();
    if (status.ok())
        m_metricsWritten = std::move(metrics);
    else
        m_metricsWritten.reset();
}

MonitorCounts WebLink::monitorCounts() const
{
    MonitorCounts c;
    c.restarts = m_parts.pacer.counters();
    c.lastQueryReplyUtcMs = m_parts.query.lastReplyUtcMs();
    c.queryRoundTripMs = m_parts.query.lastRoundTripMs();
    c.mailSent = m_parts.mailNotifier.noticesSent();
    c.mailFailed = m_parts.mailNotifier.noticesFailed();
    return c;
}

void WebLink::countWebRestart()
{
    // A restart of a stopped server is only a start.
    if (!m_context.state.menuStartEnabled())
        m_parts.pacer.countRestartBy(RestartCause::Web);
}

ServerFacts WebLink::serverFacts() const
{
    const SupervisorState& state = m_context.state;
    const ServerLifecycle& lifecycle = m_parts.lifecycle;
    const bool running = !state.menuStartEnabled();
    ServerFacts f;
    f.pid = running ? lifecycle.pid() : 0;
    f.players = state.playersText();
    f.maxClients = state.maxClientsText();
    // What the server says it runs, else what its command line asked for.
    if (state.reportedMap().isEmpty()) {
        // Worked out again only when a command line changed: the record asks at every tick.
        const QString& launched = m_parts.commandLine.launched();
        if (m_mapOf.typed != state.commandLine() || m_mapOf.launched != launched || !m_mapOf.known)
            m_mapOf = {state.commandLine(), launched, mapOfCommandLine(state.commandLine(), launched), true};
        f.map = m_mapOf.map;
    } else {
        f.map = state.reportedMap();
    }
    f.restarts = m_parts.pacer.restartCount();
    f.restartsToday = m_parts.pacer.restartsToday();
    f.uptimeSeconds = running && lifecycle.uptimeMs() >= 0 ? lifecycle.uptimeMs() / 1000 : -1;
    const QueryFacts query = m_parts.query.facts();
    f.replyCount = query.replyCount;
    f.unansweredQueries = query.unansweredQueries;
    f.queryHost = m_parts.query.target().host;
    f.queryPort = m_parts.query.target().port;
    f.queryKind = m_parts.query.target().kind;
    f.remoteStatusText = m_parts.commandLine.remoteStatusText();
    return f;
}

QStringList WebLink::logLines() const
{
    return m_context.log.pageLines();
}

std::vector<PlayerSample> WebLink::playerSamples() const
{
    return m_context.state.playerHistory().lastHour(m_context.platform.clock.nowUtcMs());
}

void WebLink::settingsApplied(bool save)
{
    m_parts.watchdog.followInterval();
    if (save)
        m_parts.settingsFile.save();
}
