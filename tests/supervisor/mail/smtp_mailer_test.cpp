// The mail client against a real SMTP server (aiosmtpd) and scripted ones on 127.0.0.1.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "common/text/byte_text.h"
#include "platform/fake/fakes.h"
#include "supervisor/mail/smtp_mailer.h"
#include "tests/mail_servers.h"
#include "tests/qt_printers.h"

namespace {

const QString kAddress = QStringLiteral("admin@example.test");
const QString kBody = QStringLiteral("Tallowick has restarted your server.\r\n \rLast events:\r\n.\r\n..dots\r\nend");

struct Client {
    FakeClock clock;
    RecordingLog log;
    SmtpMailer mailer{log, clock};
    QSignalSpy ended{&mailer, &SmtpMailer::dialogueEnded};

    void send(const QString& server, const QString& user = {}, const QString& password = {},
              const QString& subject = QStringLiteral("Tallowick: Restarted Server (i1) 0.0.0.0:80"))
    {
        mailer.sendNotice(server, user, password, kAddress, kAddress, kAddress, kAddress, subject, kBody);
    }
    /// True when the dialogue ended within the bound, delivered or not.
    bool waitEnd(int ms = 20000) { return ended.size() > 0 || ended.wait(ms); }
    bool delivered() const { return ended.size() == 1 && ended.at(0).at(0).toBool(); }
    QString failures() const { return log.entries.filter(QStringLiteral("Mail notice not sent: ")).join(u'\n'); }
};

QStringList clientLines(const QString& logFile)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

// ---- A real server ----

struct RealCase {
    const char* name;
    bool login;
    bool tls;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class SmtpRealServer : public ::testing::TestWithParam<RealCase> {};

TEST_P(SmtpRealServer, NoticeArrivesWithItsSubjectAndBody)
{
    const RealCase c = GetParam();
    QTemporaryDir dir;
    QStringList options;
    if (c.login)
        options << QStringLiteral("--user") << QStringLiteral("tk") << QStringLiteral("--password") << QStringLiteral("s3cret");
    if (c.tls) {
        ASSERT_TRUE(testkit::makeCertificate(dir.path()));
        options << QStringLiteral("--tls") << dir.path() + QStringLiteral("/cert.pem") << dir.path() + QStringLiteral("/key.pem");
    }
    testkit::MailServer sink;
    ASSERT_TRUE(sink.startSink(dir.path(), options));

    Client client;
    if (c.tls)
        client.mailer.addTrustedCertificates(QSslCertificate::fromPath(dir.path() + QStringLiteral("/cert.pem")));
    client.send(sink.address(), c.login ? QStringLiteral("tk") : QString(), c.login ? QStringLiteral("s3cret") : QString());
    ASSERT_TRUE(client.waitEnd());
    EXPECT_TRUE(client.delivered()) << client.failures().toStdString();
    EXPECT_TRUE(client.log.entries.isEmpty()) << client.log.entries.join(u'\n').toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.messageCount() == 1; }, 5000));
    const QByteArray mail = sink.message(1);
    EXPECT_TRUE(mail.contains("\r\nSUBJECT: Tallowick: Restarted Server (i1) 0.0.0.0:80\r\n")) << mail.constData();
    EXPECT_TRUE(mail.startsWith("Message-ID: <")) << mail.constData();
    EXPECT_TRUE(mail.contains("\r\nDATE: Thu, 24 Dec 2026 09:05:07 ")) << mail.constData();
    // The body arrives as written, its lone CR made a line end and its dot lines intact.
    EXPECT_TRUE(mail.contains("\r\n\r\n\r\nTallowick has restarted your server.\r\n \r\nLast events:\r\n.\r\n..dots\r\nend\r\n"))
        << mail.constData();
    const QJsonObject envelope = sink.envelope(1);
    EXPECT_EQ(envelope.value(QStringLiteral("mail_from")).toString(), kAddress);
    EXPECT_EQ(envelope.value(QStringLiteral("tls")).toBool(), c.tls);
    EXPECT_EQ(envelope.value(QStringLiteral("login")).toString(), c.login ? QStringLiteral("tk") : QString());
    EXPECT_FALSE(envelope.value(QStringLiteral("host_name")).toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Mail, SmtpRealServer,
                         ::testing::Values(RealCase{"NoLogin", false, false}, RealCase{"AuthLogin", true, false},
                                           RealCase{"StartTlsThenLogin", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpMailer, UntrustedCertificateEndsTheDialogueBeforeTheLogin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testkit::makeCertificate(dir.path()));
    testkit::MailServer sink;
    ASSERT_TRUE(sink.startSink(dir.path(), {QStringLiteral("--user"), QStringLiteral("tk"), QStringLiteral("--password"),
                                            QStringLiteral("s3cret"), QStringLiteral("--tls"), dir.path() + QStringLiteral("/cert.pem"),
                                            dir.path() + QStringLiteral("/key.pem")}));
    Client client;
    client.send(sink.address(), QStringLiteral("tk"), QStringLiteral("s3cret"));
    ASSERT_TRUE(client.waitEnd());
    EXPECT_FALSE(client.delivered());
    ASSERT_EQ(client.log.entries.size(), 1);
    EXPECT_TRUE(client.log.entries[0].startsWith(QStringLiteral("Mail notice not sent: TLS with ") + sink.address()
                                                 + QStringLiteral(" refused: ")))
        << client.log.entries[0].toStdString();
    EXPECT_FALSE(client.log.entries[0].contains(QStringLiteral("s3cret")));
    EXPECT_EQ(sink.messageCount(), 0);
}

// ---- Scripted servers ----

struct ScriptCase {
    const char* scenario;
    bool login;
    bool delivered;
    const char* entry;      // the failure entry, after "Mail notice not sent: "
    const char* neverSent;  // a command the client must not have sent
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.scenario; }

class SmtpScriptedServer : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SmtpScriptedServer, DialogueEndsAsTheServerMakesIt)
{
    const ScriptCase c = GetParam();
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QString::fromLatin1(c.scenario), lines}));

    Client client;
    client.mailer.setDeadlineMs(1500);
    client.send(server.address(), c.login ? QStringLiteral("tk") : QString(), c.login ? QStringLiteral("pa55word") : QString());
    ASSERT_TRUE(client.waitEnd());
    EXPECT_EQ(client.delivered(), c.delivered) << client.failures().toStdString();
    EXPECT_FALSE(client.mailer.inFlight());
    EXPECT_FALSE(client.mailer.dialogueTimerActive());
    if (c.delivered) {
        EXPECT_TRUE(client.log.entries.isEmpty()) << client.failures().toStdString();
    } else {
        ASSERT_EQ(client.log.entries.size(), 1);
        EXPECT_EQ(client.log.entries[0].left(22 + qstrlen(c.entry)), QStringLiteral("Mail notice not sent: ") + QLatin1String(c.entry))
            << client.log.entries[0].toStdString();
        EXPECT_FALSE(client.log.entries[0].contains(QStringLiteral("pa55word")));
        EXPECT_FALSE(client.log.entries[0].contains(QByteArray("pa55word").toBase64()));
    }

    // The server saw the client go; what the client sent is in the script's log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientLines(lines).contains(QStringLiteral("1 CLOSED")); }, 5000));
    const QStringList sent = clientLines(lines);
    if (*c.neverSent) {
        EXPECT_TRUE(sent.filter(QLatin1String(c.neverSent)).isEmpty()) << sent.join(u'\n').toStdString();
    }
    if (c.delivered) {
        EXPECT_EQ(sent.filter(QStringLiteral("1 AUTH LOGIN")).size(), c.login ? 1 : 0) << sent.join(u'\n').toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("1 MAIL FROM:<admin@example.test>"))) << sent.join(u'\n').toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("1 QUIT")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mail, SmtpScriptedServer,
    ::testing::Values(ScriptCase{"silent", false, false, "no answer from 127.0.0.1:", "HELO"},
                      ScriptCase{"pieces", false, true, "", "EHLO"},
                      ScriptCase{"ehlo12", true, true, "", "HELO"},
                      ScriptCase{"garbage", false, false, "127.0.0.1:", "HELO"},
                      ScriptCase{"midclose", true, false, "127.0.0.1:", "AUTH"}),
    [](const auto& info) { return std::string(info.param.scenario); });

TEST(SmtpMailer, RefusedPasswordIsLoggedWithTheServersReplyAlone)
{
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QStringLiteral("auth535"), lines}));
    Client client;
    // A Latin-1 password of tallowick.cfg goes out with the bytes it has there.
    client.send(server.address(), QStringLiteral("tk"), textFromBytes("pa55w\xF6rd"));
    ASSERT_TRUE(client.waitEnd());
    EXPECT_EQ(client.log.entries, QStringList{QStringLiteral("Mail notice not sent: ") + server.address()
                                              + QStringLiteral(" answered the password with 535 5.7.8 Authentication credentials invalid")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientLines(lines).contains(QStringLiteral("1 CLOSED")); }, 5000));
    // A goodbye after the refusal, nothing more.
    EXPECT_EQ(clientLines(lines).mid(1), (QStringList{QStringLiteral("1 AUTH LOGIN"), QStringLiteral("1 dGs="),
                                                      QStringLiteral("1 cGE1NXf2cmQ="), QStringLiteral("1 QUIT"),
                                                      QStringLiteral("1 CLOSED")}));
}

TEST(SmtpMailer, SecondNoticeReplacesTheFirst)
{
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QStringLiteral("slowgreet"), lines}));
    Client client;
    client.send(server.address(), {}, {}, QStringLiteral("first"));
    QTest::qWait(300);
    client.send(server.address(), {}, {}, QStringLiteral("second"));
    EXPECT_EQ(client.log.entries, QStringList{QStringLiteral("Mail notice not sent: a newer notice took its place")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ended.size() == 2; }, 20000));
    EXPECT_TRUE(client.ended.at(1).at(0).toBool()) << client.failures().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientLines(lines).contains(QStringLiteral("2 CLOSED")); }, 5000));
    const QStringList sent = clientLines(lines);
    EXPECT_TRUE(sent.contains(QStringLiteral("1 CLOSED")));
    EXPECT_TRUE(sent.filter(QRegularExpression(QStringLiteral("^1 [^C]"))).isEmpty()) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("2 SUBJECT: second")));
    EXPECT_TRUE(sent.filter(QStringLiteral("first")).isEmpty());
}

TEST(SmtpMailer, NoticesThatCannotStartAreLogged)
{
    // A port nobody listens on: bound, then closed again.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(probe.serverPort());
    probe.close();

    const struct { QString server; QString address; const char* entry; } cases[] = {
        {closed, kAddress, "Mail notice not sent: unable to connect to 127.0.0.1:"},
        {QStringLiteral("127.0.0.1:99999"), kAddress, "Mail notice not sent: no port number in the mail server 127.0.0.1:99999"},
        {QStringLiteral("127.0.0.1"), QStringLiteral("admin"), "Mail notice not sent: \"admin\" is no mail address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Client client;
        client.mailer.sendNotice(c.server, {}, {}, c.address, c.address, c.address, c.address, QStringLiteral("s"), QStringLiteral("b"));
        if (client.mailer.inFlight()) {
            ASSERT_TRUE(client.waitEnd());
        }
        ASSERT_EQ(client.log.entries.size(), 1);
        EXPECT_TRUE(client.log.entries[0].startsWith(QLatin1String(c.entry))) << client.log.entries[0].toStdString();
        EXPECT_FALSE(client.mailer.inFlight());
    }
}
