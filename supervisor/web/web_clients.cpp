// Client table.
#include "supervisor/web/web_clients.h"

#include <algorithm>
#include <iterator>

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

qint64 LoginThrottle::refusedForMs(const QString& ip, qint64 nowMs) const
{
    const auto it = m_records.find(ip);
    if (it == m_records.end() || it->second.refusedUntil <= nowMs)
        return 0;
    // A clock set back never makes the refusal longer than it was meant to be.
    return std::min(it->second.refusedUntil - nowMs, kRefusalMs);
}

LoginThrottle::Entry LoginThrottle::failed(const QString& ip, qint64 nowMs)
{
    forgetOld(nowMs);
    Record& r = m_records[ip];
    if (r.failures == 0 || nowMs - r.windowStart >= kWindowMs || nowMs < r.windowStart) {
        r.windowStart = nowMs;
        r.failures = 0;
    }
    if (++r.failures >= kFailures) {
        r.failures = 0;
        r.refusedUntil = nowMs + kRefusalMs;
        r.logged = true;
        r.loggedAt = nowMs;
        return Entry::Refusal;
    }
    if (r.logged && nowMs - r.loggedAt < kWindowMs && nowMs >= r.loggedAt)
        return Entry::None;
    r.logged = true;
    r.loggedAt = nowMs;
    return Entry::Failure;
}

int LoginThrottle::checksUnderWay(const QString& ip) const
{
    const auto it = m_records.find(ip);
    return it == m_records.end() ? 0 : it->second.checks;
}

void LoginThrottle::checkStarted(const QString& ip)
{
    ++m_records[ip].checks;
}

void LoginThrottle::checkEnded(const QString& ip)
{
    const auto it = m_records.find(ip);
    if (it != m_records.end() && it->second.checks > 0)
        --it->second.checks;
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    // Once a second at most: addresses that have nothing left to remember go, so many addresses
    // cost memory only for a minute.
    if (nowMs - m_lastSweep < 1000 && nowMs >= m_lastSweep)
        return;
    m_lastSweep = nowMs;
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Record& r = it->second;
        const bool quiet = r.checks == 0 && r.refusedUntil <= nowMs && nowMs - r.windowStart >= kWindowMs
                           && nowMs - r.loggedAt >= kWindowMs;
        it = quiet ? m_records.erase(it) : std::next(it);
    }
}
