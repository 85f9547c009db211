// The web clients seen since the web server last started, one per address.
#pragma once

#include <vector>

#include <QString>

struct WebClient {
    QString ip;
    qintptr socket = 0;  // the connection that first brought the address
    bool authenticated = false;
};

class ClientTable {
public:
    /// 1-based position of the address, or -1.
    int positionOf(const QString& ip) const;
    /// Adds the address unless it is listed.
    void addClient(const QString& ip, qintptr socket);
    /// The first successful login of an address marks it and moves it to the end.
    void markAuthenticated(const QString& ip);
    void clear() { m_clients.clear(); }
    const std::vector<WebClient>& clients() const { return m_clients; }

private:
    std::vector<WebClient> m_clients;
};
