// Socket routines on Qt Network. Every failure is a return value; nothing here throws.
#include "supervisor/query/query_sockets.h"

#include <sys/socket.h>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtGlobal>

#include "supervisor/query/query_requests.h"
#include "supervisor/query/query_target.h"

namespace {

// Ports a connect or a query may use: all of them, 65535 too.
bool usablePort(qint64 port)
{
    return port >= 1 && port <= kMaxPort;
}

}  // namespace

ServerAddress parseServerAddress(const QString& text, int defaultPort, const QString& what)
{
    ServerAddress a;
    a.port = defaultPort;
    const QString t = text.trimmed();
    QString portText;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0) {
            a.error = QStringLiteral("no closing \"]\" in the ") + what + u' ' + t;
            return a;
        }
        a.host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.startsWith(u':'))
            portText = rest.mid(1);
        else if (!rest.isEmpty())
            a.error = QStringLiteral("unreadable ") + what + u' ' + t;
    } else if (t.count(u':') == 1) {
        a.host = t.section(u':', 0, 0);
        portText = t.section(u':', 1);
    } else {
        a.host = t;  // a name, an IPv4 address, or a bare IPv6 address
    }
    if (a.error.isEmpty() && !portText.isNull()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || !usablePort(port))
            a.error = QStringLiteral("no port number in the ") + what + u' ' + t;
        else
            a.port = port;
    }
    if (a.error.isEmpty() && a.host.isEmpty())
        a.error = QStringLiteral("no host in the ") + what + u' ' + t;
    return a;
}

qint64 ipv4AddressOf(const QString& host)
{
    const QString text = host.trimmed();
    if (text.isEmpty())
        return -1;
    QHostAddress literal;
    if (literal.setAddress(text) && literal.protocol() == QAbstractSocket::IPv4Protocol)
        return literal.toIPv4Address();
    // Blocking, as the caller expects an answer now; the query host is normally a literal.
    const QHostInfo info = QHostInfo::fromName(text);
    if (info.error() != QHostInfo::NoError)
        return -1;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toIPv4Address();
    }
    return -1;
}

QHostAddress queryAddress(const QString& host)
{
    QString text = host.trimmed();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty())
        return {};
    QHostAddress literal;
    if (literal.setAddress(text))
        return literal;
    const QHostInfo info = QHostInfo::fromName(text);
    if (info.error() != QHostInfo::NoError)
        return {};
    for (const auto protocol : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == protocol)
                return address;
        }
    }
    return {};
}

QString queryHostText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QString dottedQuad(qint64 address)
{
    if (address < 0 || address > 0xFFFFFFFFLL)
        return QStringLiteral("255.255.255.255");
    return QHostAddress(static_cast<quint32>(address)).toString();
}

QString endpointText(const QHostAddress& address, quint16 port)
{
    const QString portText = QString::number(port);
    if (address.isNull())
        return dottedQuad(0) + u':' + portText;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
    if (isV4)
        return dottedQuad(v4) + u':' + portText;
    return u'[' + address.toString() + QStringLiteral("]:") + portText;
}

QString peerEndpointText(const QAbstractSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState || socket.peerAddress().isNull())
        return {};
    return endpointText(socket.peerAddress(), socket.peerPort());
}

int setLinger(QAbstractSocket& socket, bool on, int seconds)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return -1;
    const int fd = static_cast<int>(descriptor);
    linger wanted{};
    wanted.l_onoff = on ? 1 : 0;
    wanted.l_linger = seconds;
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &wanted, sizeof wanted) != 0)
        return -1;
    linger got{};
    socklen_t size = sizeof got;
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &got, &size) != 0)
        return -1;
    return got.l_onoff ? 1 : 0;
}

QTcpSocket* connectTcp(const QString& host, int port, QString* peerText, QObject* parent)
{
    if (!usablePort(port))
        return nullptr;
    const qint64 address = ipv4AddressOf(host);
    if (address < 0)
        return nullptr;
    if (peerText)
        *peerText = dottedQuad(address) + u':' + QString::number(port);
    auto* socket = new QTcpSocket(parent);
    // Qt creates the descriptor only once the event loop runs, so the linger option is set once
    // connected; that is early enough, as it matters only when the socket is closed. This
    // handler is connected first, so it runs before any the caller adds.
    QObject::connect(socket, &QAbstractSocket::connected, socket, [socket] { setLinger(*socket, true, 0); });
    socket->connectToHost(QHostAddress(static_cast<quint32>(address)), static_cast<quint16>(port));
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        delete socket;
        return nullptr;
    }
    return socket;
}

qint64 sendBytes(QTcpSocket* socket, const QByteArray& message)
{
    if (message.isEmpty())
        return 0;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    const qint64 taken = socket->write(message);
    if (taken < 0)
        return -1;
    socket->flush();
    return taken;
}

QuerySockets::QuerySockets(LogSink& log, QObject* parent) : QObject(parent), m_log(log) {}

QuerySockets::~QuerySockets() = default;

bool QuerySockets::openSockets(QString& description)
{
    if (!m_started) {
        m_log.append(QStringLiteral("Starting winsock"));
        m_started = true;
    }
    description = QStringLiteral("Qt Network ") + QString::fromLatin1(qVersion());
    return m_started;
}

void QuerySockets::closeSockets()
{
    m_log.append(QStringLiteral("Shutting down winsock"));
    closeQuerySocket();
    m_started = false;
}

int QuerySockets::sendQuery(const QString& host, int port)
{
    return sendRequest(host, port, queryRequest(m_queryKind));
}

int QuerySockets::sendRequest(const QString& host, int portNumber, const QByteArray& request)
{
    const QHostAddress address = usablePort(portNumber) ? queryAddress(host) : QHostAddress();
    if (m_query && m_answered && !request.isEmpty() && !address.isNull() && address == m_destination
        && portNumber == int{m_destinationPort}) {
        m_answered = false;
        m_query->writeDatagram(request, address, static_cast<quint16>(portNumber));
        return 0;
    }
    closeQuerySocket();
    if (address.isNull())
        return -1;
    if (request.isEmpty())
        return 0;  // no query for this kind, and no socket left open
    auto* socket = new QUdpSocket(this);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        delete socket;
        return -1;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readReplies(socket); });
    m_query = socket;
    m_destination = address;
    m_destinationPort = static_cast<quint16>(portNumber);
    m_answered = false;
    socket->writeDatagram(request, address, static_cast<quint16>(portNumber));
    return 0;
}

quint16 QuerySockets::queryLocalPort() const
{
    return m_query ? m_query->localPort() : 0;
}

void QuerySockets::closeQuerySocket()
{
    if (!m_query)
        return;
    QUdpSocket* old = m_query;
    m_query = nullptr;
    disconnect(old, nullptr, this, nullptr);
    old->close();
    // Later, not now: this may run inside the old socket's own readyRead.
    old->deleteLater();
}

void QuerySockets::readReplies(QUdpSocket* socket)
{
    // A handler may send a new query meanwhile; then the old socket's datagrams are not ours.
    while (socket == m_query && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(kMaxQueryDatagram);
        if (!datagram.isValid())
            break;
        if (datagram.senderAddress().isEqual(m_destination, QHostAddress::TolerantConversion)
            && datagram.senderPort() == m_destinationPort)
            m_answered = true;
        emit replyReceived(datagram.data(), datagram.senderAddress(),
                           static_cast<quint16>(datagram.senderPort()));
    }
}
