// Reply reading and the texts of a notice, as functions over bytes and text.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimeZone>

#include "common/text/byte_text.h"
#include "supervisor/mail/smtp_message.h"
#include "supervisor/mail/smtp_replies.h"
#include "tests/qt_printers.h"

namespace {

std::vector<SmtpReply> readAll(SmtpReplyReader& r)
{
    std::vector<SmtpReply> out;
    while (auto reply = r.next())
        out.push_back(*reply);
    return out;
}

}  // namespace

TEST(SmtpReplies, EachReplyCountsOnceHoweverItArrives)
{
    const QByteArray ehlo12 = "250-one\r\n250-2\r\n250-3\r\n250-4\r\n250-5\r\n250-6\r\n250-7\r\n250-8\r\n250-9\r\n250-10\r\n"
                              "250-11\r\n250 AUTH LOGIN\r\n";
    const struct { const char* name; QByteArray bytes; std::vector<int> codes; int lastLines; } cases[] = {
        {"one line", "220 ready\r\n", {220}, 1},
        {"bare LF", "220 ready\n", {220}, 1},
        {"code alone", "250\r\n", {250}, 1},
        {"multi-line", "250-a\r\n250-b\r\n250 c\r\n", {250}, 3},
        {"twelve lines in one segment", ehlo12, {250}, 12},
        {"two together", "250 ok\r\n354 go\r\n", {250, 354}, 1},
        {"unfinished", "250-a\r\n250 b", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and one byte at a time.
        for (int piece : {0, 1}) {
            SmtpReplyReader r;
            if (piece == 0) {
                r.feed(c.bytes);
            } else {
                for (const char b : c.bytes)
                    r.feed(QByteArray(1, b));
            }
            const std::vector<SmtpReply> replies = readAll(r);
            EXPECT_FALSE(r.failed()) << r.error().toStdString();
            ASSERT_EQ(replies.size(), c.codes.size());
            for (size_t i = 0; i < replies.size(); ++i)
                EXPECT_EQ(replies[i].code, c.codes[i]);
            if (!replies.empty()) {
                EXPECT_EQ(replies.back().lines.size(), c.lastLines);
            }
        }
    }
}

TEST(SmtpReplies, BytesThatAreNoReplyStopTheReader)
{
    const struct { const char* name; QByteArray bytes; const char* error; } cases[] = {
        {"text", "hello there\r\n", "no SMTP reply"},
        {"code out of range", "999 what\r\n", "no SMTP reply"},
        {"bad mark", "250x\r\n", "no SMTP reply"},
        {"codes differ", "250-a\r\n251 b\r\n", "different codes"},
        {"endless line", QByteArray(5000, 'A'), "more than 2048 bytes"},
        {"long line with an end", QByteArray("250 ") + QByteArray(3000, 'A') + "\r\n", "more than 2048 bytes"},
        {"too many lines", QByteArray("250-x\r\n").repeated(101) + "250 x\r\n", "more than 100 lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpReplyReader r;
        r.feed(c.bytes);
        EXPECT_TRUE(r.failed());
        EXPECT_TRUE(r.error().contains(QLatin1String(c.error))) << r.error().toStdString();
        EXPECT_FALSE(r.next());
        r.feed("250 ok\r\n");  // stays stopped
        EXPECT_FALSE(r.next());
    }
    // Ten megabytes of noise are refused after the first line's worth, not buffered.
    SmtpReplyReader r;
    const QByteArray noise(1 << 20, '\x01');
    for (int i = 0; i < 10 && !r.failed(); ++i)
        r.feed(noise);
    EXPECT_TRUE(r.failed());
}

TEST(SmtpMessage, MailServerIsHostOrHostAndPort)
{
    const struct { const char* text; const char* host; int port; bool ok; } cases[] = {
        {"mail.example.test", "mail.example.test", 25, true},
        {"mail.example.test:587", "mail.example.test", 587, true},
        {" 127.0.0.1:2525 ", "127.0.0.1", 2525, true},
        {"[::1]:2525", "::1", 2525, true},
        {"[::1]", "::1", 25, true},
        {"::1", "::1", 25, true},
        {"mail:0", "", 0, false},
        {"mail:65536", "", 0, false},
        {"mail:smtp", "", 0, false},
        {":25", "", 0, false},
        {"[::1", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MailServerAddress a = parseMailServer(QString::fromLatin1(c.text));
        EXPECT_EQ(a.error.isEmpty(), c.ok) << a.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(a.host, QLatin1String(c.host));
            EXPECT_EQ(a.port, c.port);
        }
    }
}

TEST(SmtpMessage, OnlyPlainAddressesAreUsed)
{
    for (const char* good : {"admin@example.test", "first.last+tk@mail.example.test"})
        EXPECT_TRUE(addressProblem(QString::fromLatin1(good)).isEmpty()) << good;
    for (const char* bad : {"", "admin", "admin@", "@example.test", "a b@example.test", "a@example.test>\r\nRCPT TO:<x@y",
                            "<admin@example.test>", "admin@exa mple.test"})
        EXPECT_FALSE(addressProblem(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_EQ(addressProblem(QStringLiteral("admin")), QStringLiteral("\"admin\" is no mail address"));
    EXPECT_EQ(addressDomain(QStringLiteral("a@b@c")), QStringLiteral("b@c"));
}

TEST(SmtpMessage, BodyLinesEndInCrLfAndLeadingDotsAreDoubled)
{
    const struct { const char* body; const char* sent; } cases[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\nb\rc", "a\r\nb\r\nc"},
        {" \rLast events:", " \r\nLast events:"},
        {".", ".."},
        {"x\r\n.\r\ny", "x\r\n..\r\ny"},
        {"..two\n.", "...two\r\n.."},
        {"a.b", "a.b"},
        {"\r\n\r\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(bodyData(QString::fromLatin1(c.body)), QByteArray(c.sent));
    }
}

TEST(SmtpMessage, HeadersFollowTheMailFormat)
{
    EXPECT_EQ(dateHeader(QDateTime(QDate(2026, 12, 24), QTime(9, 5, 7), QTimeZone(3600))),
              QStringLiteral("DATE: Thu, 24 Dec 2026 09:05:07 +0100"));
    EXPECT_EQ(dateHeader(QDateTime(QDate(2026, 3, 1), QTime(23, 0, 0), QTimeZone(-(4 * 3600 + 30 * 60)))),
              QStringLiteral("DATE: Sun, 01 Mar 2026 23:00:00 -0430"));
    const QString id = messageIdHeader(QStringLiteral("example.test"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Message-ID: <\\d{14}\\.\\d{5}\\.qmail@example\\.test>$")).match(id).hasMatch())
        << id.toStdString();
    for (int i = 0; i < 1000; ++i) {
        const qint64 n = randomBetween(9999, 99999);
        ASSERT_GT(n, 9999);
        ASSERT_LE(n, 99999);
    }
    // A line end in a value would start a header of its own; other text becomes an encoded word.
    EXPECT_EQ(headerValue(QStringLiteral("a\r\nBcc: x")), QByteArray("a  Bcc: x"));
    EXPECT_EQ(headerValue(QStringLiteral("Serveur arr\u00eat\u00e9")), QByteArray("=?UTF-8?B?U2VydmV1ciBhcnLDqnTDqQ==?="));
}

TEST(SmtpMessage, MessageGoesOutInItsPieces)
{
    const MailMessage m{QStringLiteral("example.test"), QDateTime(QDate(2026, 12, 24), QTime(9, 5, 7), QTimeZone::utc()),
                        QStringLiteral("Tallowick"), QStringLiteral("admin@example.test"), QStringLiteral("Server Admin"),
                        QStringLiteral("admin@example.test"), QStringLiteral("admin@example.test"), QStringLiteral("Restarted"),
                        QStringLiteral("line\r\n.")};
    const QList<QByteArray> p = messagePieces(m);
    ASSERT_EQ(p.size(), 8);
    EXPECT_TRUE(p[0].startsWith("Message-ID: <"));
    EXPECT_EQ(p[1], QByteArray("DATE: Thu, 24 Dec 2026 09:05:07 +0000\r\n"));
    EXPECT_EQ(p[2], QByteArray("FROM: Tallowick <admin@example.test>\r\n"));
    EXPECT_EQ(p[3], QByteArray("TO: Server Admin <admin@example.test>\r\n"));
    EXPECT_EQ(p[4], QByteArray("Reply-to:  <admin@example.test>\r\n"));
    EXPECT_EQ(p[5], QByteArray("SUBJECT: Restarted\r\n"));
    EXPECT_EQ(p[6], QByteArray("\r\n\r\nline\r\n..\r\n"));
    EXPECT_EQ(p[7], QByteArray("\r\n.\r\n"));
    // Text beyond ASCII announces itself.
    MailMessage eight = m;
    eight.body = QStringLiteral("caf\u00e9");
    const QList<QByteArray> q = messagePieces(eight);
    ASSERT_EQ(q.size(), 9);
    EXPECT_TRUE(q[6].contains("charset=utf-8"));
}

TEST(SmtpMessage, GreetingNameIsTheMachineOrTheAddress)
{
    EXPECT_EQ(greetingName(QStringLiteral("gamehost"), QHostAddress(QStringLiteral("10.0.0.2"))), QStringLiteral("gamehost"));
    EXPECT_EQ(greetingName(QStringLiteral("game.example.test"), QHostAddress()), QStringLiteral("game.example.test"));
    EXPECT_EQ(greetingName(QString(), QHostAddress(QStringLiteral("10.0.0.2"))), QStringLiteral("[10.0.0.2]"));
    EXPECT_EQ(greetingName(QStringLiteral("bad_name"), QHostAddress(QStringLiteral("::ffff:127.0.0.1"))), QStringLiteral("[127.0.0.1]"));
    EXPECT_EQ(greetingName(QString(), QHostAddress(QStringLiteral("::1"))), QStringLiteral("[IPv6:::1]"));
    EXPECT_EQ(greetingName(QString(), QHostAddress()), QStringLiteral("[127.0.0.1]"));
}

TEST(SmtpMessage, BytesKeptFromFilesAreShownAsLatin1)
{
    const struct { QByteArray fileBytes; QByteArray body; } cases[] = {
        {"+map caf\xe9", "+map caf\xc3\xa9"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
        {"\xff\xfe\x80", "\xc3\xbf\xc3\xbe\xc2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileBytes.toHex().constData());
        EXPECT_EQ(bodyData(textFromBytes(c.fileBytes)), c.body);
        EXPECT_EQ(headerValue(textFromBytes(c.fileBytes)), "=?UTF-8?B?" + c.body.toBase64() + "?=");
    }
}
