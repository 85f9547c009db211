// The HTTP listener: accepts connections, collects requests, hands complete ones on.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "supervisor/log/repeated_warnings.h"
#include "supervisor/web/web_clients.h"

class LogSink;
class QTcpServer;
class RequestSink;
struct RemoteAccess;

/// Receive buffers: 20 slots, one per connection whose request is being collected.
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

/// The listener and its connections. How it meets load:
/// - Everything is accepted at once (a deep listen backlog); a connection costs its socket and
///   at most kPeekBytes of bytes until it holds a receive buffer.
/// - Of one client address at most kPerAddress connections are read until their requests are
///   complete; later ones wait, unread and without a buffer, in accept order (not refused: a
///   browser or a tool opens several at once).
/// - A connection whose bytes already hold a whole request is answered at once, with or without
///   a receive buffer; one that must collect more takes one of the 20 buffers, and without a free
///   one its bytes wait at the socket. So slow clients fill buffers, never the way to an answer.
/// - Each stage has kDeadlineMs, then the connection is cut: accept to first byte, first byte
///   to the complete request (header and body; later bytes do not extend it), and the reply until
///   the peer has taken it. A connection that waited for its address's turn gets a fresh
///   deadline when its turn comes, so those ahead of it cannot use up its time.
/// - With kMaxConnections open, a new one pushes out the oldest connection of the address that
///   holds the most, so a flood from some addresses cannot crowd out another.
/// Connections are owned here and outlive every call into the request handler made for them.
/// A reply whose head holds no Content-Length gets one for the body that follows it; anything
/// that is not a whole head is left as it is.
QByteArray withContentLength(QByteArray reply);

class WebServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeadlineMs = 10000;
    static constexpr int kPerAddress = 4;
    static constexpr int kMaxConnections = 512;
    static constexpr qint64 kPeekBytes = 8 * 1024;

    WebServer(LogSink& log, RemoteAccess& access, RequestSink& handler, QObject* parent = nullptr);
    ~WebServer() override;

    /// Listens on the address and port of the remote-access settings; a failed bind logs the
    /// warning, shows it in the state label and sets the port to 0.
    void startWebServer();
    /// Closes the listening socket; connections being served finish on their own.
    void stopWebServer();

    QString webServerStatus() const { return m_status; }
    QString lastError() const { return m_lastError; }
    /// Why the last bind failed, in the system's words; empty while listening.
    QString bindReason() const { return m_bindReason; }
    bool listening() const;
    ClientTable& clients() { return m_clients; }
    /// Connections with a receive buffer, and all connections still open.
    int readingConnections() const { return m_buffers.used(); }
    int openConnections() const { return static_cast<int>(m_connections.size()); }
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    void setConnectionLimit(int count) { m_connectionLimit = count; }

signals:
    void statusChanged();

private:
    class Connection;
    friend class Connection;
    using ConnectionRef = std::shared_ptr<Connection>;

    void setStatus(const QString& text);
    void takeWaiting();
    void admit(const QString& address);
    void lookLater(const ConnectionRef& connection);
    void offerBuffer();
    void bytesCame(Connection& connection);
    void readFrom(const ConnectionRef& connection);
    void answer(const ConnectionRef& connection, const QByteArray& request);
    void releaseBuffer(Connection& connection);
    void closeConnection(Connection& connection);
    void cut(Connection& connection);
    void finish(Connection& connection);
    bool makeRoom();
    void purge();

    LogSink& m_log;
    // A port that cannot be bound is tried at every reload of the settings.
    RepeatedWarnings m_bindWarnings{m_log};
    RemoteAccess& m_access;
    RequestSink& m_handler;
    QTcpServer* m_listener = nullptr;
    std::vector<ConnectionRef> m_connections;  // in accept order
    std::vector<ConnectionRef> m_retired;      // ended, freed from the event loop
    bool m_purgeQueued = false;
    ReceiveBuffers m_buffers;
    ClientTable m_clients;
    QString m_status = QStringLiteral("Webserver not running");
    QString m_lastError;
    QString m_bindReason;
    int m_deadlineMs = kDeadlineMs;
    int m_connectionLimit = kMaxConnections;
};
