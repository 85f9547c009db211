// The engine's side of a server on a Linux host: hand launches, checks and stops to the client.
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::startRemote(const QString& line)
{
    m_telnet.startRemote(line);
}

void Supervisor::queueCommand(const QString& command)
{
    m_telnet.queueCommand(command);
}

void Supervisor::logIn()
{
    if (m_telnet.state() < TelnetClient::Idle)
        m_telnet.logIn(m_settings.telnetUser, m_settings.telnetPassword);
}

void Supervisor::closeRemoteHost()
{
    // The server on the Linux host goes down with the supervisor, as a local one does: the stop
    // queued by the tear-down is carried out before the connection closes.
    const QDateTime until = m_platform.clock.now().addMSecs(kTelnetStopAtExitMs);
    const auto serverThere = [this] {
        return !linuxPid().isEmpty() || m_telnet.state() == TelnetClient::CdSent || m_telnet.state() == TelnetClient::StartSent;
    };
    while (m_telnet.stopPending() && serverThere() && !m_telnet.unreachable() && m_platform.clock.now() < until)
        m_platform.wait.waitWithEvents(100);
    m_telnet.closeConnection();
}
