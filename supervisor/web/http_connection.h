// One accepted web connection as the request handler sees it.
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

class HttpConnection {
public:
    virtual ~HttpConnection() = default;
    /// Queues the bytes and pushes out what the socket takes now.
    virtual void send(const QByteArray& bytes) = 0;
    /// Closes once the queued bytes are out; nothing more is read.
    virtual void close() = 0;
    /// "address:port" of the peer as it was at accept, or empty text.
    virtual QString peerAddressText() const = 0;
    /// The socket number, for the client table.
    virtual qintptr socketNumber() const = 0;
    /// Keeps the connection usable past handleRequest (a reply that comes later); once its socket
    /// is gone or closed, send and close do nothing.
    virtual std::shared_ptr<HttpConnection> keep() = 0;
};

/// Takes complete requests; sends exactly one reply on the connection and closes it.
class RequestSink {
public:
    virtual ~RequestSink() = default;
    virtual void handleRequest(HttpConnection& connection, const QByteArray& request) = 0;
};

/// The client's address: the peer text cut before its first colon, "0.0.0.0" without one.
inline QString clientAddress(const HttpConnection& connection)
{
    const QString peer = connection.peerAddressText();
    const qsizetype colon = peer.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringLiteral("0.0.0.0") : peer.left(colon);
}
