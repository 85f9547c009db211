// The texts of a mail notice: server address, sender checks, the message as it goes out.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "supervisor/query/query_sockets.h"

/// Where the mail server is: "host" or "host:port" (default 25); "[v6 address]:port" too.
using MailServerAddress = ServerAddress;
inline MailServerAddress parseMailServer(const QString& text)
{
    return parseServerAddress(text, 25, QStringLiteral("mail server"));
}

/// The text after the address's first "@".
QString addressDomain(const QString& address);
/// Why the text cannot be used as a mail address; empty when it can.
QString addressProblem(const QString& address);

/// `from` plus a random whole number from 1 to `to` - `from`.
qint64 randomBetween(qint64 from, qint64 to);
/// "Message-ID: <random.random.qmail@host>".
QString messageIdHeader(const QString& host);
/// "DATE: " and the moment as RFC 5322 writes it, with the time zone.
QString dateHeader(const QDateTime& when);

/// The name the client gives in EHLO and HELO: the machine's name when it is a usable domain
/// name, else the address literal of the connection's own end.
QString greetingName(const QString& machineName, const QHostAddress& localAddress);

/// A header value on one line; text beyond ASCII as an RFC 2047 word. Here and in the body, bytes
/// a file held that were no UTF-8 go out as their Latin-1 reading.
QByteArray headerValue(const QString& text);
/// The body with every line ended by CR LF and a "." doubled at the start of a line.
QByteArray bodyData(const QString& body);

struct MailMessage {
    QString messageIdDomain;
    QDateTime date;
    QString fromName, fromAddress, toName, toAddress, replyTo, subject, body;
};
/// The message as the pieces it is sent in, the end-of-data mark last.
QList<QByteArray> messagePieces(const MailMessage& m);
