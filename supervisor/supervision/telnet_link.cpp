// The engine's side of a server on a Linux host: hand launches, checks and stops to the client.
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::TelnetCreateProcess(const QString& line)
{
    m_telnet.TelnetCreateProcess(line);
}

void Supervisor::TelnetAddCommand(const QString& command)
{
    m_telnet.TelnetAddCommand(command);
}

void Supervisor::TelnetLogin()
{
    if (m_telnet.state() < TelnetClient::Idle)
        m_telnet.TelnetLogin(m_settings.TelnetUsername, m_settings.Telnetpassword);
}

void Supervisor::closeTelnetSocket()
{
    // The server on the Linux host goes down with the supervisor, as a local one does: the stop
    // queued by the tear-down is carried out before the connection closes.
    const QDateTime until = m_platform.clock.now().addMSecs(kTelnetStopAtExitMs);
    const auto serverThere = [this] {
        return !linuxPid().isEmpty() || m_telnet.state() == TelnetClient::CdSent || m_telnet.state() == TelnetClient::StartSent;
    };
    while (m_telnet.stopPending() && serverThere() && !m_telnet.unreachable() && m_platform.clock.now() < until)
        m_platform.wait.PumpWait(100);
    m_telnet.closeTelnetSocket();
}
