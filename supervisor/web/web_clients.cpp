// Client table.
#include "supervisor/web/web_clients.h"

int ClientTable::positionOf(const QString& ip) const
{
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i].ip == ip)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

void ClientTable::addClient(const QString& ip, qintptr socket)
{
    if (positionOf(ip) < 0)
        m_clients.push_back({ip, socket, false});
}

void ClientTable::markAuthenticated(const QString& ip)
{
    const int position = positionOf(ip);
    if (position < 0 || m_clients[static_cast<size_t>(position - 1)].authenticated)
        return;
    WebClient client = m_clients[static_cast<size_t>(position - 1)];
    client.authenticated = true;
    m_clients.erase(m_clients.begin() + (position - 1));
    m_clients.push_back(client);
}
