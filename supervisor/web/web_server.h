// The HTTP listener: accepts connections, collects requests, hands complete ones on.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "supervisor/web/web_clients.h"

class LogSink;
class QTcpServer;
class RequestSink;
struct RemoteAccess;

/// Receive buffers: 20 slots, one per connection being read. A connection beyond them waits
/// unread (at the listening socket) until a slot frees.
class ReceiveBuffers {
public:
    static constexpr int kSlots = 20;
    bool registerSocket(qintptr socket);
    void release(qintptr socket);
    void append(qintptr socket, const QByteArray& bytes);
    QByteArray text(qintptr socket) const;
    bool hasFreeSlot() const;
    int used() const;

private:
    struct Slot {
        qintptr socket = 0;
        QByteArray text;
    };
    Slot* find(qintptr socket);
    const Slot* find(qintptr socket) const;
    std::array<Slot, kSlots> m_slots;
};

class WebServer : public QObject {
    Q_OBJECT
public:
    /// A connection that sends nothing for this long is closed, as is one whose reply the
    /// peer does not take in that time.
    static constexpr int kIdleLimitMs = 15000;

    WebServer(LogSink& log, RemoteAccess& access, RequestSink& handler, QObject* parent = nullptr);
    ~WebServer() override;

    /// Listens on the address and port of the remote-access settings; a failed bind logs the
    /// warning, shows it in the state label and sets the port to 0.
    void startWebServer();
    /// Closes the listening socket; connections being served finish on their own.
    void stopWebServer();

    QString webServerStatus() const { return m_status; }
    QString lastError() const { return m_lastError; }
    bool listening() const;
    ClientTable& clients() { return m_clients; }
    /// Connections with a receive buffer, and all connections still open.
    int readingConnections() const { return m_buffers.used(); }
    int openConnections() const { return static_cast<int>(m_connections.size()); }
    void setIdleLimitMs(int ms) { m_idleLimitMs = ms; }

signals:
    void statusChanged();

private:
    class Connection;
    friend class Connection;

    void setStatus(const QString& text);
    void takeWaiting();
    void readFrom(Connection* connection);
    void forget(Connection* connection);

    LogSink& m_log;
    RemoteAccess& m_access;
    RequestSink& m_handler;
    QTcpServer* m_listener = nullptr;
    std::vector<Connection*> m_connections;
    ReceiveBuffers m_buffers;
    ClientTable m_clients;
    QString m_status = QStringLiteral("Webserver not running");
    QString m_lastError;
    int m_idleLimitMs = kIdleLimitMs;
};
