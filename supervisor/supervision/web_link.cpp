// The engine's side of the web control: start and stop, and what the window reads.
#include "supervisor/supervision/web_link.h"

#include "supervisor/web/main_page.h"
#include "supervisor/web/page_keywords.h"

ServerFacts Supervisor::WebLink::serverFacts() const
{
    const Supervisor& e = m_engine;
    const bool running = !e.m_state.menuStartEnabled();
    ServerFacts f;
    f.pid = running ? e.serverPid : 0;
    f.players = e.m_state.playersText();
    f.maxClients = e.m_state.maxClientsText();
    f.map = keywordValue(e.m_state.commandLine(), QStringLiteral("*TKAUTOMAP*"));
    if (f.map.isEmpty())
        f.map = keywordValue(e.m_state.commandLine(), QStringLiteral("*TKMAP*"));
    if (f.map.isEmpty())
        f.map = ::argumentAfter(e.launchedCommandLine, QStringLiteral("+map "), QStringLiteral(" "));
    f.restarts = e.restartCount;
    f.restartsToday = e.restartsToday;
    f.uptimeSeconds = running && e.m_launchClock.isValid() ? e.m_launchClock.elapsed() / 1000 : -1;
    f.replyCount = e.replyCount;
    f.unansweredQueries = e.unansweredQueries;
    f.queryHost = e.queryTarget.host;
    f.queryPort = e.queryTarget.port;
    f.queryKind = e.queryTarget.kind;
    f.remoteStatusText = e.remoteStatusText;
    return f;
}

void Supervisor::WebLink::settingsApplied(bool save)
{
    // A new check interval takes effect at the next tick, not only at the next launch.
    if (m_engine.cycleTimer.isActive() && m_engine.cycleTimer.interval() != m_engine.m_settings.checkIntervalMs)
        m_engine.cycleTimer.setInterval(m_engine.m_settings.checkIntervalMs);
    if (save)
        m_engine.m_settingsFile.save();
}

Supervisor::WebLink& Supervisor::webLink()
{
    if (!m_web)
        m_web = std::make_unique<WebLink>(*this);
    return *m_web;
}

QString Supervisor::ReplaceKeywords(const QString& text)
{
    // Outside a page: user 0, no client address, no front-end user, nothing escaped.
    QString replaced = text;
    ::ReplaceKeywords(replaced, keywordFacts(webLink(), PageUser{}, false));
    return replaced;
}

void Supervisor::startWebServer()
{
    webLink().control().server().startWebServer();
}

void Supervisor::stopWebServer()
{
    // A web server that never started has nothing to shut down and says nothing.
    if (m_web && m_web->started())
        m_web->control().server().stopWebServer();
}

QString Supervisor::webServerStatus() const
{
    return m_web && m_web->started() ? m_web->control().server().webServerStatus() : QStringLiteral("Webserver not running");
}

QString Supervisor::lastWebServerError() const
{
    return m_web && m_web->started() ? m_web->control().server().lastError() : QString();
}

WebControl* Supervisor::web() const
{
    return m_web && m_web->started() ? &m_web->control() : nullptr;
}
