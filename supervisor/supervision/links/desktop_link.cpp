// The engine's side of the desktop view.
#include "supervisor/supervision/links/desktop_link.h"

#include "platform/prompter.h"
#include "supervisor/supervision/engine_context.h"

DesktopLink::DesktopLink(const EngineContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_trayTimer.setInterval(kTrayRefreshMs);
    connect(&m_trayTimer, &BeatTimer::timeout, this, &DesktopLink::refreshTray);
}

void DesktopLink::startTrayRefresh()
{
    if (!m_windowless)
        m_trayTimer.start();
}

void DesktopLink::explainSelfUpdate()
{
    m_context.prompter().ask(QStringLiteral("Tallowick"), QStringLiteral("Please use tkcontrol to update tallowick"),
                             PromptButtons::Ok, PromptIcon::Information, PromptAnswer::Ok);
}
