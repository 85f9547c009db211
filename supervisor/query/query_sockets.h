// The socket routines of the supervisor: address helpers, outgoing TCP and the one query socket.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "platform/log_sink.h"

class QAbstractSocket;
class QTcpSocket;
class QUdpSocket;

/// Largest datagram a reply may be; a reply is always read whole.
inline constexpr qint64 kMaxQueryDatagram = 65536;

/// IPv4 address of a dotted quad or, failing that, of the first IPv4 address name resolution
/// gives (a blocking lookup). The number is the address read most significant byte first, as
/// `QHostAddress::toIPv4Address` gives it: 127.0.0.1 is 0x7F000001. -1 when neither works, so
/// 255.255.255.255 stays a valid answer.
qint64 ipv4AddressOf(const QString& host);

/// Where a query for `host` goes: an IPv4 or IPv6 literal (an IPv6 one also in brackets), else
/// the first IPv4 address name resolution gives, else its first IPv6 one. Null when none.
QHostAddress queryAddress(const QString& host);

/// The text of a sender's address as the query host takes it: dotted quad for IPv4 and for
/// IPv4-mapped IPv6, IPv6 text otherwise.
QString queryHostText(const QHostAddress& address);

/// Dotted-quad text of an address numbered as `ipv4AddressOf` numbers it;
/// "255.255.255.255" for a number outside 32 bits (such as -1).
QString dottedQuad(qint64 address);

/// "address:port", e.g. "127.0.0.1:27015". An IPv4-mapped IPv6 address is shown as IPv4,
/// any other IPv6 address in brackets.
QString endpointText(const QHostAddress& address, quint16 port);

/// `endpointText` of the connected peer; empty when the socket has no peer.
QString peerEndpointText(const QAbstractSocket& socket);

/// Sets SO_LINGER on the socket's descriptor and reads it back: the linger flag read back
/// (0 or 1), or -1 when the socket has no descriptor or a call fails.
int setLinger(QAbstractSocket& socket, bool on, int seconds);

/// Where a TCP server is: "host" or "host:port", "[v6 address]:port" too; a bare IPv6 address
/// takes the default port. `what` names the server in the error text.
struct ServerAddress {
    QString host;
    int port = 0;
    /// Not empty when the text names no usable server.
    QString error;
};
ServerAddress parseServerAddress(const QString& text, int defaultPort, const QString& what);

/// Starts a non-blocking TCP connect to host:port and returns the connecting socket, owned by
/// the caller (a child of `parent` when one is given), or nullptr when the host does not resolve,
/// the port is outside 1..65535, or the connect fails at once. `peerText`, when given, receives
/// "address:port". Once connected, lingering is on with a zero time-out, so closing the socket
/// drops the connection at once. The caller connects the socket's signals after the call; none
/// fire before control returns to the event loop.
QTcpSocket* connectTcp(const QString& host, int port, QString* peerText = nullptr,
                       QObject* parent = nullptr);

/// Writes the bytes on a connected socket and pushes them out: the number of bytes taken,
/// 0 for an empty message, -1 for no socket, an unconnected one or a failed write.
qint64 sendBytes(QTcpSocket* socket, const QByteArray& message);

/// The socket layer's start flag and the query socket. At most one query socket is open; each
/// `sendQuery` replaces it, so only the answer to the latest request is reported.
class QuerySockets : public QObject {
    Q_OBJECT

public:
    explicit QuerySockets(LogSink& log, QObject* parent = nullptr);
    ~QuerySockets() override;

    /// Logs "Starting winsock" and sets the started flag unless already started; `description`
    /// receives the layer's name. Returns the started flag.
    bool openSockets(QString& description);
    /// Logs "Shutting down winsock", closes the query socket and clears the started flag.
    void closeSockets();
    bool started() const { return m_started; }

    /// Query kind whose request `sendQuery` sends (0 = none).
    void setQueryKind(int kind) { m_queryKind = kind; }
    int queryKind() const { return m_queryKind; }

    /// Closes the previous query socket, then sends the current kind's request to host:port from
    /// a new socket on an ephemeral port, over IPv6 when the host is an IPv6 address. 0 on
    /// success and for kind 0 (nothing sent, no socket); -1 for a port outside 1..65535, an
    /// unresolvable host, or a socket that cannot be bound. Send errors
    /// are not examined. A socket whose last request to the same place was answered has no late
    /// answer to bring and is kept for the next request there: an idle server is asked without
    /// a socket made and closed each time.
    int sendQuery(const QString& host, int port);
    /// The same with the given request bytes (a request answered by a challenge, sent again).
    int sendRequest(const QString& host, int port, const QByteArray& request);

    bool querySocketOpen() const { return m_query != nullptr; }
    /// Local port of the query socket; 0 when none is open.
    quint16 queryLocalPort() const;

signals:
    /// One whole datagram that arrived on the current query socket.
    void replyReceived(const QByteArray& datagram, const QHostAddress& from, quint16 port);

private:
    void closeQuerySocket();
    void readReplies(QUdpSocket* socket);

    LogSink& m_log;
    bool m_started = false;
    int m_queryKind = 0;
    QUdpSocket* m_query = nullptr;  // owned; the current query socket or none
    QHostAddress m_destination;     // where its last request went
    quint16 m_destinationPort = 0;
    bool m_answered = false;        // that request has had its answer
};
