// The HTTP listener on Qt Network.
#include "supervisor/web/web_server.h"

#include <algorithm>
#include <memory>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "common/text/plain_number.h"
#include "platform/log_sink.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/query/query_sockets.h"
#include "supervisor/web/http_connection.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/web_pages.h"

// ---- ReceiveBuffers ----

ReceiveBuffers::Slot* ReceiveBuffers::find(qintptr socket)
{
    for (Slot& slot : m_slots) {
        if (slot.socket == socket)
            return &slot;
    }
    return nullptr;
}

const ReceiveBuffers::Slot* ReceiveBuffers::find(qintptr socket) const
{
    return const_cast<ReceiveBuffers*>(this)->find(socket);
}

bool ReceiveBuffers::registerSocket(qintptr socket)
{
    Slot* slot = find(0);
    if (!slot || socket == 0)
        return false;
    slot->socket = socket;
    slot->text.clear();
    return true;
}

void ReceiveBuffers::release(qintptr socket)
{
    if (Slot* slot = socket ? find(socket) : nullptr) {
        slot->socket = 0;
        slot->text = QByteArray();
    }
}

void ReceiveBuffers::append(qintptr socket, const QByteArray& bytes)
{
    if (Slot* slot = socket ? find(socket) : nullptr)
        slot->text += bytes;
}

QByteArray ReceiveBuffers::text(qintptr socket) const
{
    const Slot* slot = socket ? find(socket) : nullptr;
    return slot ? slot->text : QByteArray();
}

bool ReceiveBuffers::hasFreeSlot() const
{
    return find(0) != nullptr;
}

int ReceiveBuffers::used() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.socket != 0; }));
}

// ---- Connection ----

namespace {

/// What keep() hands out: forwards to the connection while it lives, does nothing after.
class KeptConnection : public HttpConnection, public std::enable_shared_from_this<KeptConnection> {
public:
    KeptConnection(HttpConnection* target, QString peer, qintptr number)
        : m_target(target), m_peer(std::move(peer)), m_number(number) {}
    void send(const QByteArray& bytes) override { if (m_target) m_target->send(bytes); }
    void close() override { if (m_target) m_target->close(); }
    QString peerAddressText() const override { return m_peer; }
    qintptr socketNumber() const override { return m_number; }
    std::shared_ptr<HttpConnection> keep() override { return shared_from_this(); }
    void targetGone() { m_target = nullptr; }

private:
    HttpConnection* m_target;
    QString m_peer;
    qintptr m_number;
};

}  // namespace

class WebServer::Connection : public QObject, public HttpConnection {
public:
    Connection(WebServer& server, QTcpSocket* socket)
        : QObject(&server), m_server(server), m_socket(socket), m_number(socket->socketDescriptor()),
          m_peer(peerEndpointText(*socket))
    {
        m_socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(server.m_idleLimitMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { expire(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_server.readFrom(this); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { peerGone(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                peerGone();
        });
        m_idle.start();
    }
    ~Connection() override
    {
        // Nothing the socket reports while it goes may reach a half-destroyed connection.
        m_socket->disconnect(this);
        if (m_kept)
            m_kept->targetGone();
    }

    void send(const QByteArray& bytes) override
    {
        if (m_closing)
            return;
        m_socket->write(bytes);
        m_socket->flush();
    }

    void close() override
    {
        if (m_closing)
            return;
        m_closing = true;
        m_server.forget(this);
        // The peer gets what was queued; one that does not take it is cut off after the limit.
        m_idle.start();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QString peerAddressText() const override { return m_peer; }
    qintptr socketNumber() const override { return m_number; }
    std::shared_ptr<HttpConnection> keep() override
    {
        if (!m_kept)
            m_kept = std::make_shared<KeptConnection>(this, m_peer, m_number);
        return m_kept;
    }
    bool kept() const { return m_kept != nullptr; }

    QTcpSocket* socket() const { return m_socket; }
    bool closing() const { return m_closing; }
    bool answered = false;
    void dataCame() { m_idle.start(); }

private:
    void expire()
    {
        if (!m_closing)
            close();
        m_socket->abort();
        deleteLater();
    }
    void peerGone()
    {
        if (!m_closing) {
            m_closing = true;
            m_server.forget(this);
        }
        deleteLater();
    }

    WebServer& m_server;
    QTcpSocket* m_socket;
    qintptr m_number;
    QString m_peer;
    QTimer m_idle;
    bool m_closing = false;
    std::shared_ptr<KeptConnection> m_kept;
};

// ---- WebServer ----

WebServer::WebServer(LogSink& log, RemoteAccess& access, RequestSink& handler, QObject* parent)
    : QObject(parent), m_log(log), m_access(access), m_handler(handler)
{
}

WebServer::~WebServer()
{
    // The connections are children and go with the server; they must not report back to it.
    m_connections.clear();
}

bool WebServer::listening() const
{
    return m_listener && m_listener->isListening();
}

void WebServer::setStatus(const QString& text)
{
    if (m_status == text)
        return;
    m_status = text;
    emit statusChanged();
}

void WebServer::startWebServer()
{
    m_log.append(QStringLiteral("Starting internal webserver"));
    m_clients.clear();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    auto* listener = new QTcpServer(this);
    // One accepted connection may wait for a buffer here; the rest wait in the kernel's queue.
    listener->setMaxPendingConnections(1);
    m_lastError.clear();
    const QString ip = m_access.ip;
    const quint16 port = static_cast<quint16>(m_access.port);
    QHostAddress address(QHostAddress::AnyIPv4);
    const bool addressOk = ip.isEmpty() || (address.setAddress(ip) && address.protocol() == QAbstractSocket::IPv4Protocol);
    if (!addressOk || !listener->listen(address, port)) {
        QString error = QStringLiteral("WARNING: could not bind to ") + QStringLiteral(" IP Address ") + ip
                        + QStringLiteral(" Port") + plainNumber(port) + QStringLiteral(". Please ensure port")
                        + plainNumber(port) + QStringLiteral(" is free");
        if (!ip.isEmpty())
            error += QStringLiteral(" and IP address \"") + ip + QStringLiteral("\" exists on this machine");
        setStatus(QStringLiteral("WARNING: Bind error ") + (ip.isEmpty() ? QStringLiteral("0.0.0.0") : ip)
                  + QLatin1Char(':') + QString::number(port) + QStringLiteral(" - Address in use?"));
        m_lastError = error;
        m_log.append(error);
        m_access.port = 0;
        delete listener;
        return;
    }
    m_listener = listener;
    connect(m_listener, &QTcpServer::newConnection, this, &WebServer::takeWaiting);
    const QString running = QStringLiteral("Webserver running on port: ") + QString::number(port)
                            + QStringLiteral(" (IP ") + ip + QLatin1Char(')');
    setStatus(running);
    m_log.append(running);
}

void WebServer::stopWebServer()
{
    m_log.append(QStringLiteral("Shutting down internal webserver"));
    setStatus(QStringLiteral("Webserver not running"));
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

void WebServer::takeWaiting()
{
    while (m_listener && m_buffers.hasFreeSlot() && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            break;
        if (socket->state() != QAbstractSocket::ConnectedState || socket->socketDescriptor() < 0) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new Connection(*this, socket);
        m_connections.push_back(connection);
        m_buffers.registerSocket(connection->socketNumber());
        m_clients.addClient(clientAddress(*connection), connection->socketNumber());
        // Bytes that came while it waited are read from the event loop, as later ones are.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(connection, [this, connection] { readFrom(connection); }, Qt::QueuedConnection);
    }
}

void WebServer::readFrom(Connection* connection)
{
    if (connection->closing() || connection->answered)
        return;
    const qintptr number = connection->socketNumber();
    QTcpSocket* socket = connection->socket();
    // Never more than one byte past the cap: that is enough to tell it is too large.
    const qint64 room = kMaxRequestBytes + 1 - m_buffers.text(number).size();
    const QByteArray bytes = socket->read(std::max<qint64>(0, std::min(room, socket->bytesAvailable())));
    if (!bytes.isEmpty()) {
        m_buffers.append(number, bytes);
        connection->dataCame();
    }
    const QByteArray text = m_buffers.text(number);
    const RequestParse parse = parseRequest(text);
    switch (parse.status) {
    case RequestStatus::NeedMore:
        return;
    case RequestStatus::Complete: {
        connection->answered = true;
        QPointer<Connection> alive(connection);
        m_handler.handleRequest(*connection, text.first(parse.length));
        // A kept connection is answered later (a password check); the idle limit still holds.
        if (alive && !alive->closing() && !alive->kept())
            alive->close();
        return;
    }
    case RequestStatus::Bad:
        sendRefusal(*connection, "400 Bad Request");
        break;
    case RequestStatus::TooLarge:
        sendRefusal(*connection, "413 Request Entity Too Large");
        break;
    case RequestStatus::NotImplemented:
        sendRefusal(*connection, "501 Not Implemented");
        break;
    }
    connection->close();
}

void WebServer::forget(Connection* connection)
{
    const auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    m_buffers.release(connection->socketNumber());
    // A waiting connection takes the freed buffer once the current event is done.
    QMetaObject::invokeMethod(this, &WebServer::takeWaiting, Qt::QueuedConnection);
}
