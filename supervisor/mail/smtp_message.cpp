// Texts of a mail notice.
#include "supervisor/mail/smtp_message.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include "common/text/byte_text.h"

namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Bytes that were no UTF-8 in the file they came from are shown as their Latin-1 reading: a
// mail reader has no use for the bytes themselves. They are held as lone surrogates; a real pair
// is a character and stays.
QString shownText(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        const QByteArray kept = bytesFromText(QStringView(&out[i], 1));
        if (kept.size() == 1)
            out[i] = QChar::fromLatin1(kept[0]);
    }
    return out;
}

}  // namespace

QString addressDomain(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? QString() : address.mid(at + 1);
}

QString addressProblem(const QString& address)
{
    // Anything here goes into MAIL FROM, RCPT TO and the headers as it stands.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s<>()\\[\\],;:\"\\\\]+@[A-Za-z0-9.\\-]+$"));
    if (address.isEmpty())
        return QStringLiteral("no mail address is set");
    if (!shape.match(address).hasMatch() || address.size() > 254)
        return QStringLiteral("\"") + QString(address).replace(QRegularExpression(QStringLiteral("[^ -~]")), QStringLiteral("?")).left(80)
               + QStringLiteral("\" is no mail address");
    return {};
}

qint64 randomBetween(qint64 from, qint64 to)
{
    if (to <= from)
        return from;
    return from + 1 + static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint64>(to - from)));
}

QString messageIdHeader(const QString& host)
{
    return QStringLiteral("Message-ID: <") + QString::number(randomBetween(9999999999999LL, 99999999999999LL)) + u'.'
           + QString::number(randomBetween(9999, 99999)) + QStringLiteral(".qmail@") + host + u'>';
}

QString dateHeader(const QDateTime& when)
{
    // Mail dates are English whatever the machine's language.
    const QLocale c = QLocale::c();
    const int offset = when.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    return QStringLiteral("DATE: ") + c.toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1%2").arg(magnitude / 60, 2, 10, QChar(u'0')).arg(magnitude % 60, 2, 10, QChar(u'0'));
}

QString greetingName(const QString& machineName, const QHostAddress& localAddress)
{
    static const QRegularExpression domain(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (machineName.size() <= 253 && domain.match(machineName).hasMatch())
        return machineName;
    bool mapped = false;
    const quint32 v4 = localAddress.toIPv4Address(&mapped);
    if (mapped)
        return u'[' + QHostAddress(v4).toString() + u']';
    if (localAddress.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[IPv6:") + QHostAddress(localAddress.toIPv6Address()).toString() + u']';
    return QStringLiteral("[127.0.0.1]");
}

QByteArray headerValue(const QString& text)
{
    // A line end in a value would start a header of its own.
    QString line = shownText(text);
    line.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]")), QStringLiteral(" "));
    if (isAscii(line))
        return line.toLatin1();
    // Encoded words stay under 76 characters: 45 bytes of UTF-8 each, never split in a character.
    QByteArray out;
    const QByteArray utf8 = line.toUtf8();
    qsizetype i = 0;
    while (i < utf8.size()) {
        qsizetype n = std::min<qsizetype>(45, utf8.size() - i);
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            --n;
        if (!out.isEmpty())
            out += ' ';
        out += "=?UTF-8?B?" + utf8.mid(i, n).toBase64() + "?=";
        i += n;
    }
    return out;
}

QByteArray bodyData(const QString& body)
{
    QByteArray out;
    const QByteArray bytes = shownText(body).toUtf8();
    bool lineStart = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            out += kCrlf;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    return out;
}

QList<QByteArray> messagePieces(const MailMessage& m)
{
    QList<QByteArray> pieces;
    pieces << messageIdHeader(m.messageIdDomain).toLatin1() + kCrlf;
    pieces << dateHeader(m.date).toLatin1() + kCrlf;
    pieces << "FROM: " + headerValue(m.fromName) + " <" + m.fromAddress.toLatin1() + ">" + kCrlf;
    pieces << "TO: " + headerValue(m.toName) + " <" + m.toAddress.toLatin1() + ">" + kCrlf;
    pieces << "Reply-to:  <" + m.replyTo.toLatin1() + ">" + kCrlf;
    pieces << "SUBJECT: " + headerValue(m.subject) + kCrlf;
    if (!isAscii(m.body))
        pieces << QByteArrayLiteral("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                    "Content-Transfer-Encoding: 8bit\r\n");
    pieces << kCrlf + kCrlf + bodyData(m.body) + kCrlf;
    pieces << kCrlf + "." + kCrlf;
    return pieces;
}
