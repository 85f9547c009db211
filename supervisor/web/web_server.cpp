// The HTTP listener on Qt Network.
#include "supervisor/web/web_server.h"

#include <algorithm>
#include <utility>

#include <QHash>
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

QByteArray withContentLength(QByteArray reply)
{
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/") || headEnd < 0)
        return reply;
    const QByteArray head = reply.first(headEnd + 2).toLower();
    if (head.contains("\r\ncontent-length:"))
        return reply;
    const qsizetype body = reply.size() - headEnd - 4;
    reply.insert(headEnd + 2, "Content-Length: " + QByteArray::number(body) + "\r\n");
    return reply;
}

class WebServer::Connection : public HttpConnection, public std::enable_shared_from_this<Connection> {
public:
    /// Queued: waits for its address's turn. Reading: its request is being collected. Answering:
    /// the request is with the handler (or kept by it). Closing: the reply is going out.
    enum class Stage { Queued, Reading, Answering, Closing, Ended };

    Connection(WebServer& server, QTcpSocket* socket)
        : m_server(&server), m_socket(socket), m_timer(new QTimer(socket)), m_number(socket->socketDescriptor()),
          m_peer(peerEndpointText(*socket))
    {
        m_address = clientAddress(*this);
        // The server owns the socket's memory: whatever happens to this object, it goes with the server.
        socket->setParent(&server);
        socket->setReadBufferSize(kPeekBytes);
        m_timer->setSingleShot(true);
        // Deadlines end in the order they began: a coarse timer may reorder them by 5 %.
        m_timer->setTimerType(Qt::PreciseTimer);
        // `this` outlives these: the destructor and detach() disconnect them.
        QObject::connect(m_timer, &QTimer::timeout, m_socket, [this] { m_server->cut(*this); });
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { m_server->bytesCame(*this); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { m_server->finish(*this); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                m_server->finish(*this);
        });
    }
    ~Connection() override
    {
        detach();
        if (m_socket) {
            m_socket->abort();
            // Its own signal may be on the stack: the event loop frees it.
            m_socket->deleteLater();
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(const QByteArray& bytes) override
    {
        if (!m_server || !m_socket || stage >= Stage::Closing)
            return;
        // The reply goes out whole at close: one write, and a length the client can check.
        m_reply += bytes;
    }
    void close() override
    {
        if (m_server && m_socket && stage < Stage::Closing)
            m_server->closeConnection(*this);
    }
    QString peerAddressText() const override { return m_peer; }
    qintptr socketNumber() const override { return m_number; }
    std::shared_ptr<HttpConnection> keep() override
    {
        m_kept = true;
        return shared_from_this();
    }

    /// The server is going: nothing reaches it any more.
    void detach()
    {
        if (m_socket) {
            m_socket->disconnect();
            m_timer->disconnect();
            m_timer->stop();
        }
        m_server = nullptr;
    }
    void startDeadline(int ms)
    {
        if (m_socket)
            m_timer->start(ms);
    }
    void stopDeadline()
    {
        if (m_socket)
            m_timer->stop();
    }

    QTcpSocket* socket() const { return m_socket; }
    const QString& address() const { return m_address; }
    QByteArray takeReply() { return withContentLength(std::exchange(m_reply, QByteArray())); }
    bool kept() const { return m_kept; }

    // Driven by the server.
    Stage stage = Stage::Queued;
    bool buffered = false;  // holds a receive buffer
    bool firstByteSeen = false;

private:
    WebServer* m_server;
    QPointer<QTcpSocket> m_socket;  // null once the server, its owner, is gone
    QTimer* m_timer;                // a child of the socket
    qintptr m_number;
    QString m_peer;
    QString m_address;
    QByteArray m_reply;
    bool m_kept = false;
};

// ---- WebServer ----

WebServer::WebServer(LogSink& log, RemoteAccess& access, RequestSink& handler, QObject* parent)
    : QObject(parent), m_log(log), m_access(access), m_handler(handler)
{
}

WebServer::~WebServer()
{
    // A connection a handler still keeps must not report back to a server that is gone; the
    // sockets are children and go with the server.
    for (const ConnectionRef& connection : m_connections)
        connection->detach();
    for (const ConnectionRef& connection : m_retired)
        connection->detach();
    m_connections.clear();
    m_retired.clear();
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
    if (m_bindWarnings.quiet())
        m_log.append(QStringLiteral("Starting internal webserver"));
    m_clients.clear();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    auto* listener = new QTcpServer(this);
    // Connections are taken as fast as they come; a shallow kernel queue would drop the SYNs of
    // an administrator behind a flood, and the browser retries only after seconds.
    listener->setListenBacklogSize(1024);
    listener->setMaxPendingConnections(64);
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
        m_bindReason = addressOk ? listener->errorString() : QStringLiteral("no IPv4 address ") + ip;
        // Tried again at every reload of the settings: the failure is written once, not each minute.
        m_bindWarnings.append(error);
        m_access.port = 0;
        delete listener;
        return;
    }
    m_listener = listener;
    connect(m_listener, &QTcpServer::newConnection, this, &WebServer::takeWaiting);
    connect(m_listener, &QTcpServer::acceptError, this, [this] {
        // Out of descriptors, most likely: free one, and try again shortly instead of spinning.
        makeRoom();
        QTimer::singleShot(100, this, [this] {
            if (m_listener)
                m_listener->resumeAccepting();
        });
    });
    const QString running = QStringLiteral("Webserver running on port: ") + QString::number(port)
                            + QStringLiteral(" (IP ") + ip + QLatin1Char(')');
    setStatus(running);
    m_bindReason.clear();
    m_bindWarnings.clear();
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
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            break;
        if (socket->state() != QAbstractSocket::ConnectedState || socket->socketDescriptor() < 0
            || (openConnections() >= m_connectionLimit && !makeRoom())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>(*this, socket);
        m_connections.push_back(connection);
        m_clients.addClient(connection->address(), connection->socketNumber());
        connection->startDeadline(m_deadlineMs);
        admit(connection->address());
    }
}

void WebServer::admit(const QString& address)
{
    int reading = 0;
    for (const ConnectionRef& c : m_connections)
        reading += c->address() == address && c->stage == Connection::Stage::Reading;
    for (const ConnectionRef& c : m_connections) {
        if (reading >= kPerAddress)
            return;
        if (c->address() != address || c->stage != Connection::Stage::Queued)
            continue;
        c->stage = Connection::Stage::Reading;
        ++reading;
        // Its request is read from now on: the deadline counts from here, not from the wait.
        if (c->firstByteSeen)
            c->startDeadline(m_deadlineMs);
        // Bytes that came while it waited are read from the event loop, as later ones are.
        if (c->socket()->bytesAvailable() > 0)
            lookLater(c);
    }
}

void WebServer::lookLater(const ConnectionRef& connection)
{
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Connection>(connection)] {
            if (const ConnectionRef c = weak.lock(); c && c->stage == Connection::Stage::Reading)
                readFrom(c);
        },
        Qt::QueuedConnection);
}

void WebServer::offerBuffer()
{
    // The oldest connection whose bytes wait for a buffer gets the one just freed.
    for (const ConnectionRef& c : m_connections) {
        if (c->stage == Connection::Stage::Reading && !c->buffered && c->socket()->bytesAvailable() > 0) {
            lookLater(c);
            return;
        }
    }
}

void WebServer::bytesCame(Connection& connection)
{
    if (connection.stage == Connection::Stage::Ended)
        return;
    if (!connection.firstByteSeen) {
        // From the first byte the whole request has the deadline; later bytes do not extend it.
        connection.firstByteSeen = true;
        connection.startDeadline(m_deadlineMs);
    }
    switch (connection.stage) {
    case Connection::Stage::Reading:
        readFrom(connection.shared_from_this());
        break;
    case Connection::Stage::Answering:
    case Connection::Stage::Closing:
        // Nothing more is read; what comes is dropped rather than held.
        connection.socket()->skip(connection.socket()->bytesAvailable());
        break;
    case Connection::Stage::Queued:  // its bytes wait at the socket
    case Connection::Stage::Ended:
        break;
    }
}

void WebServer::readFrom(const ConnectionRef& connection)
{
    const qintptr number = connection->socketNumber();
    QTcpSocket* socket = connection->socket();
    QByteArray text;
    if (connection->buffered) {
        // Never more than one byte past the cap: that is enough to tell it is too large.
        const qint64 room = kMaxRequestBytes + 1 - m_buffers.text(number).size();
        m_buffers.append(number, socket->read(std::max<qint64>(0, std::min(room, socket->bytesAvailable()))));
        text = m_buffers.text(number);
    } else {
        text = socket->peek(std::min<qint64>(socket->bytesAvailable(), kMaxRequestBytes + 1));
    }
    if (text.isEmpty())
        return;
    const RequestParse parse = parseRequest(text);
    switch (parse.status) {
    case RequestStatus::NeedMore:
        // The bytes so far move into a receive buffer; without a free one they wait at the socket.
        if (!connection->buffered && m_buffers.registerSocket(number)) {
            connection->buffered = true;
            socket->setReadBufferSize(kMaxRequestBytes + 1);
            m_buffers.append(number, socket->read(text.size()));
        }
        return;
    case RequestStatus::Complete:
        answer(connection, text.first(parse.length));
        return;
    case RequestStatus::Bad:
        sendRefusal(*connection, "400 Bad Request");
        break;
    case RequestStatus::TooLarge:
        sendRefusal(*connection, "413 Request Entity Too Large");
        break;
    case RequestStatus::NotImplemented:
        sendRefusal(*connection, "501 Not Implemented");
        break;
    case RequestStatus::LengthRequired:
        sendRefusal(*connection, "411 Length Required");
        break;
    }
    closeConnection(*connection);
}

void WebServer::answer(const ConnectionRef& connection, const QByteArray& request)
{
    releaseBuffer(*connection);
    connection->stage = Connection::Stage::Answering;
    admit(connection->address());
    // `connection` holds it: whatever the handler lets run, it stays until the call is over.
    m_handler.handleRequest(*connection, request);
    if (connection->stage != Connection::Stage::Answering)
        return;
    if (connection->kept())
        connection->startDeadline(m_deadlineMs);  // a reply sent later is bound by the deadline too
    else
        closeConnection(*connection);
}

void WebServer::releaseBuffer(Connection& connection)
{
    if (!connection.buffered)
        return;
    connection.buffered = false;
    m_buffers.release(connection.socketNumber());
    offerBuffer();
}

void WebServer::closeConnection(Connection& connection)
{
    if (connection.stage >= Connection::Stage::Closing)
        return;
    const bool wasReading = connection.stage == Connection::Stage::Reading;
    connection.stage = Connection::Stage::Closing;
    releaseBuffer(connection);
    if (wasReading)
        admit(connection.address());
    // The peer gets what was queued; one that does not take it is cut off at the deadline.
    connection.startDeadline(m_deadlineMs);
    QTcpSocket* socket = connection.socket();
    if (const QByteArray reply = connection.takeReply(); !reply.isEmpty())
        socket->write(reply);
    socket->flush();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        finish(connection);
}

void WebServer::cut(Connection& connection)
{
    if (connection.socket())
        connection.socket()->abort();
    finish(connection);
}

void WebServer::finish(Connection& connection)
{
    if (connection.stage == Connection::Stage::Ended)
        return;
    const bool wasReading = connection.stage == Connection::Stage::Reading;
    connection.stage = Connection::Stage::Ended;
    connection.stopDeadline();
    releaseBuffer(connection);
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [&](const ConnectionRef& c) { return c.get() == &connection; });
    if (it != m_connections.end()) {
        // Freed from the event loop, never inside a call that may still use it.
        m_retired.push_back(std::move(*it));
        m_connections.erase(it);
        if (!m_purgeQueued) {
            m_purgeQueued = true;
            QMetaObject::invokeMethod(this, &WebServer::purge, Qt::QueuedConnection);
        }
    }
    if (wasReading)
        admit(connection.address());
}

bool WebServer::makeRoom()
{
    // The address that holds the most connections not being answered loses its oldest one.
    QHash<QString, int> counts;
    for (const ConnectionRef& c : m_connections)
        counts[c->address()] += c->stage != Connection::Stage::Answering;
    QString busiest;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            busiest = it.key();
        }
    }
    const auto victim = std::find_if(m_connections.begin(), m_connections.end(), [&](const ConnectionRef& c) {
        return c->address() == busiest && c->stage != Connection::Stage::Answering;
    });
    if (most == 0 || victim == m_connections.end())
        return false;
    const ConnectionRef held = *victim;
    cut(*held);
    return true;
}

void WebServer::purge()
{
    m_purgeQueued = false;
    std::vector<ConnectionRef> ended;
    ended.swap(m_retired);
}
