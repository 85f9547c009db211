// Supervisor state.
#include "supervisor/state/supervisor_state.h"

void SupervisorState::setText(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void SupervisorState::setStatusText(const QString& text)
{
    // A change handler hangs on this label, so only a real change counts.
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
    emit changed();
}

void SupervisorState::setCommandLine(const QString& text)
{
    if (m_commandLine == text)
        return;
    m_commandLine = text;
    emit commandLineChanged();
    emit changed();
}

void SupervisorState::setLaunchLine(const QString& text) { setText(m_launchLine, text); }
void SupervisorState::setCaption(const QString& text) { setText(m_caption, text); }
void SupervisorState::setProgramFolderText(const QString& text) { setText(m_programFolderText, text); }
void SupervisorState::setInstanceFolderText(const QString& text) { setText(m_instanceFolderText, text); }
void SupervisorState::setServerFolderText(const QString& text) { setText(m_serverFolderText, text); }
void SupervisorState::setQueryStatusText(const QString& text) { setText(m_queryStatusText, text); }
void SupervisorState::setQueryHostText(const QString& text) { setText(m_queryHostText, text); }
void SupervisorState::setQueryPortText(const QString& text) { setText(m_queryPortText, text); }
void SupervisorState::setMaxClientsText(const QString& text) { setText(m_maxClientsText, text); }
void SupervisorState::setPlayersText(const QString& text) { setText(m_playersText, text); }
void SupervisorState::setReportedMap(const QString& map) { setText(m_reportedMap, map); }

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
    if (m_expanded == on && m_expandCaption == toggleCaption)
        return;
    m_expanded = on;
    m_expandCaption = toggleCaption;
    emit changed();
}
