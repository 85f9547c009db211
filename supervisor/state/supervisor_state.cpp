// Supervisor state.
#include "supervisor/state/supervisor_state.h"

void SupervisorState::setText(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void SupervisorState::setLabel3(const QString& text)
{
    // A change handler hangs on this label, so only a real change counts.
    if (m_Label3 == text)
        return;
    m_Label3 = text;
    emit Label3Changed();
    emit changed();
}

void SupervisorState::setText1(const QString& text)
{
    if (m_Text1 == text)
        return;
    m_Text1 = text;
    emit Text1Changed();
    emit changed();
}

void SupervisorState::setTxtStart(const QString& text) { setText(m_txtStart, text); }
void SupervisorState::setCaption(const QString& text) { setText(m_caption, text); }
void SupervisorState::setDirTallowick(const QString& text) { setText(m_DirTallowick, text); }
void SupervisorState::setDirConfig(const QString& text) { setText(m_DirConfig, text); }
void SupervisorState::setDirServer(const QString& text) { setText(m_DirServer, text); }
void SupervisorState::setUdpcheck(const QString& text) { setText(m_udpcheck, text); }
void SupervisorState::setQueryIP(const QString& text) { setText(m_QueryIP, text); }
void SupervisorState::setQueryPort(const QString& text) { setText(m_QueryPort, text); }
void SupervisorState::setMaxClients(const QString& text) { setText(m_MaxClients, text); }
void SupervisorState::setCurrentPlayers(const QString& text) { setText(m_CurrentPlayers, text); }

void SupervisorState::setMenuStartEnabled(bool on)
{
    if (m_menuStartEnabled == on)
        return;
    m_menuStartEnabled = on;
    emit changed();
}

void SupervisorState::setMenuStopEnabled(bool on)
{
    if (m_menuStopEnabled == on)
        return;
    m_menuStopEnabled = on;
    emit changed();
}

void SupervisorState::setMinimized(bool on)
{
    if (m_minimized == on)
        return;
    m_minimized = on;
    emit changed();
}

void SupervisorState::setExpanded(bool on, const QString& toggleCaption)
{
    if (m_expanded == on && m_Command3 == toggleCaption)
        return;
    m_expanded = on;
    m_Command3 = toggleCaption;
    emit changed();
}
