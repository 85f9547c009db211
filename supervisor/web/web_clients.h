// The web clients seen since the web server last started, one per address, and their failed logins.
#pragma once

#include <map>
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

/// Failed logins per client address. After kFailures within kWindowMs an address is refused
/// without a check for kRefusalMs. The log hears of an address's failures once a window at most,
/// and of each refusal once, so a flood of tries writes two entries a minute, not one per try.
class LoginThrottle {
public:
    static constexpr int kFailures = 5;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kRefusalMs = 60000;
    /// Slow (hashed) checks from one address under way at once; more are refused for a moment.
    static constexpr int kChecksUnderWay = 4;

    /// What a failure asks the log to say.
    enum class Entry : quint8 { None, Failure, Refusal };

    /// Milliseconds until the address may try again; 0 when it may now.
    qint64 refusedForMs(const QString& ip, qint64 nowMs) const;
    Entry failed(const QString& ip, qint64 nowMs);

    int checksUnderWay(const QString& ip) const;
    void checkStarted(const QString& ip);
    void checkEnded(const QString& ip);

private:
    struct Record {
        qint64 windowStart = 0;
        int failures = 0;
        qint64 refusedUntil = 0;
        qint64 loggedAt = 0;
        bool logged = false;
        int checks = 0;
    };
    void forgetOld(qint64 nowMs);

    std::map<QString, Record> m_records;
    qint64 m_lastSweep = 0;
};
