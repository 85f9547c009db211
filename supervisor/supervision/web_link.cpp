// The engine's side of the web control: start and stop, and what the window reads.
#include "supervisor/supervision/web_link.h"

void Supervisor::StartWebserver()
{
    if (!m_web)
        m_web = std::make_unique<WebLink>(*this);
    m_web->control().server().StartWebserver();
}

void Supervisor::StopWebserver()
{
    // A web server that never started has nothing to shut down and says nothing.
    if (m_web)
        m_web->control().server().StopWebserver();
}

QString Supervisor::WebServerstatus() const
{
    return m_web ? m_web->control().server().WebServerstatus() : QStringLiteral("Webserver not running");
}

QString Supervisor::lastWebServerError() const
{
    return m_web ? m_web->control().server().lastError() : QString();
}

WebControl* Supervisor::web() const
{
    return m_web ? &m_web->control() : nullptr;
}
