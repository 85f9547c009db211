// Client table.
#include "supervisor/web/web_clients.h"

int ClientTable::ClientExists(const QString& strIP) const
{
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i].IPAddress == strIP)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

void ClientTable::addClient(const QString& ip, qintptr socket)
{
    if (ClientExists(ip) < 0)
        m_clients.push_back({ip, socket, false});
}

void ClientTable::markAuthenticated(const QString& ip)
{
    const int position = ClientExists(ip);
    if (position < 0 || m_clients[static_cast<size_t>(position - 1)].Authenticated)
        return;
    WebClient client = m_clients[static_cast<size_t>(position - 1)];
    client.Authenticated = true;
    m_clients.erase(m_clients.begin() + (position - 1));
    m_clients.push_back(client);
}
