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
    MailSecurity security = MailSecurity::StartTls;
    QString body = kBody;

    void send(const QString& server, const QString& user = {}, const QString& password = {},
              const QString& subject = QStringLiteral("Tallowick: Restarted Server (i1) 0.0.0.0:80"))
    {
        mailer.sendNotice(server, user, password, kAddress, kAddress, kAddress, kAddress, subject, body, security);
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

enum class SinkTls { None, StartTls, Implicit };

struct RealCase {
    const char* name;
    bool login;
    SinkTls tls;
    MailSecurity security;
    const char* only;       // the one mechanism the server offers; empty: LOGIN and PLAIN
    const char* mechanism;  // the one the client must have used
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

/// aiosmtpd with a fresh certificate as the case wants it, and a client that trusts it.
QStringList sinkOptions(const RealCase& c, const QString& folder)
{
    QStringList options;
    if (c.login)
        options << QStringLiteral("--user") << QStringLiteral("tk") << QStringLiteral("--password") << QStringLiteral("s3cret");
    if (*c.only)
        options << QStringLiteral("--only") << QLatin1String(c.only);
    if (c.tls != SinkTls::None)
        options << (c.tls == SinkTls::Implicit ? QStringLiteral("--implicit-tls") : QStringLiteral("--tls"))
                << folder + QStringLiteral("/cert.pem") << folder + QStringLiteral("/key.pem");
    return options;
}

class SmtpRealServer : public ::testing::TestWithParam<RealCase> {};

TEST_P(SmtpRealServer, NoticeArrivesWithItsSubjectAndBody)
{
    const RealCase c = GetParam();
    QTemporaryDir dir;
    if (c.tls != SinkTls::None) {
        ASSERT_TRUE(testkit::makeCertificate(dir.path()));
    }
    testkit::MailServer sink;
    ASSERT_TRUE(sink.startSink(dir.path(), sinkOptions(c, dir.path())));

    Client client;
    client.security = c.security;
    if (c.tls != SinkTls::None)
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
    EXPECT_EQ(envelope.value(QStringLiteral("tls")).toBool(), c.tls != SinkTls::None);
    EXPECT_EQ(envelope.value(QStringLiteral("login")).toString(), c.login ? QStringLiteral("tk") : QString());
    EXPECT_EQ(envelope.value(QStringLiteral("mechanism")).toString(), QLatin1String(c.mechanism));
    EXPECT_FALSE(envelope.value(QStringLiteral("host_name")).toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Mail, SmtpRealServer,
    ::testing::Values(RealCase{"NoLogin", false, SinkTls::None, MailSecurity::StartTls, "", ""},
                      RealCase{"NoLoginStartTls", false, SinkTls::StartTls, MailSecurity::StartTlsRequired, "", ""},
                      RealCase{"NoLoginNoTlsWanted", false, SinkTls::None, MailSecurity::None, "", ""},
                      RealCase{"AuthLogin", true, SinkTls::None, MailSecurity::StartTls, "LOGIN", "LOGIN"},
                      RealCase{"AuthPlainOnly", true, SinkTls::None, MailSecurity::StartTls, "PLAIN", "PLAIN"},
                      RealCase{"StartTlsThenPlain", true, SinkTls::StartTls, MailSecurity::StartTls, "", "PLAIN"},
                      RealCase{"StartTlsThenLoginOnly", true, SinkTls::StartTls, MailSecurity::StartTlsRequired, "LOGIN", "LOGIN"},
                      RealCase{"ImplicitTls", true, SinkTls::Implicit, MailSecurity::Tls, "", "PLAIN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpMailer, BytesThatAreNoUtf8ArriveAsTheirLatin1Reading)
{
    QTemporaryDir dir;
    testkit::MailServer sink;
    ASSERT_TRUE(sink.startSink(dir.path()));
    Client client;
    // What a Latin-1 schedule or command line gives the log, byte for byte.
    client.body = textFromBytes("Command run: zelt +map caf\xe9\r\n");
    client.send(sink.address(), {}, {}, textFromBytes("Restarted (caf\xe9)"));
    ASSERT_TRUE(client.waitEnd());
    ASSERT_TRUE(client.delivered()) << client.failures().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.messageCount() == 1; }, 5000));
    const QByteArray mail = sink.message(1);
    EXPECT_TRUE(mail.contains("\r\nContent-Type: text/plain; charset=utf-8\r\n")) << mail.constData();
    EXPECT_TRUE(mail.contains("Command run: zelt +map caf\xc3\xa9\r\n")) << mail.constData();
    EXPECT_TRUE(mail.contains("\r\nSUBJECT: =?UTF-8?B?" + QByteArray("Restarted (caf\xc3\xa9)").toBase64() + "?=\r\n"))
        << mail.constData();
}

struct MismatchCase {
    const char* name;
    SinkTls tls;
    MailSecurity security;
    const char* entry;  // after "Mail notice not sent: 127.0.0.1:<port>"
};

TEST(SmtpMailer, SecurityTheServerDoesNotSpeakIsNamedAndNothingIsSent)
{
    const MismatchCase cases[] = {
        {"implicit TLS server, STARTTLS wanted", SinkTls::Implicit, MailSecurity::StartTls,
         " speaks TLS: set mail security to tls"},
        {"implicit TLS server, no TLS wanted", SinkTls::Implicit, MailSecurity::None, " speaks TLS: set mail security to tls"},
        {"plain server, STARTTLS required", SinkTls::None, MailSecurity::StartTlsRequired,
         " offers no STARTTLS: no login and no message sent (mail security is starttls-required)"},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(testkit::makeCertificate(dir.path()));
        testkit::MailServer sink;
        const RealCase options{"", true, c.tls, c.security, "", ""};
        ASSERT_TRUE(sink.startSink(dir.path(), sinkOptions(options, dir.path())));
        Client client;
        client.security = c.security;
        client.mailer.setTlsProbeMs(300);
        client.send(sink.address(), QStringLiteral("tk"), QStringLiteral("s3cret"));
        ASSERT_TRUE(client.waitEnd());
        EXPECT_FALSE(client.delivered());
        EXPECT_EQ(client.log.entries, QStringList{QStringLiteral("Mail notice not sent: ") + sink.address() + QLatin1String(c.entry)});
        EXPECT_EQ(sink.messageCount(), 0);
    }
}

TEST(SmtpMailer, ImplicitTlsAgainstAPlainServerSaysSo)
{
    QTemporaryDir dir;
    testkit::MailServer sink;
    ASSERT_TRUE(sink.startSink(dir.path()));
    Client client;
    client.security = MailSecurity::Tls;
    client.send(sink.address(), QStringLiteral("tk"), QStringLiteral("s3cret"));
    ASSERT_TRUE(client.waitEnd());
    EXPECT_FALSE(client.delivered());
    ASSERT_EQ(client.log.entries.size(), 1);
    EXPECT_TRUE(client.log.entries[0].startsWith(QStringLiteral("Mail notice not sent: TLS with ") + sink.address() + QStringLiteral(" failed: ")))
        << client.log.entries[0].toStdString();
    EXPECT_TRUE(client.log.entries[0].endsWith(QStringLiteral("(it speaks plain SMTP: set mail security to starttls)")))
        << client.log.entries[0].toStdString();
}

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
    // The deadline is for the whole dialogue: short only where the server makes it end.
    client.mailer.setDeadlineMs(c.delivered ? 30000 : 1500);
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
                      ScriptCase{"pieces", false, true, "", "AUTH"},
                      ScriptCase{"ehlo12", true, true, "", "HELO"},
                      ScriptCase{"garbage", false, false, "127.0.0.1:", "HELO"},
                      ScriptCase{"midclose", true, false, "127.0.0.1:", "AUTH"}),
    [](const auto& info) { return std::string(info.param.scenario); });

TEST(SmtpMailer, StartTlsRequiredSendsNeitherLoginNorMessageInTheClear)
{
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QStringLiteral("accept"), lines}));
    Client client;
    client.security = MailSecurity::StartTlsRequired;
    client.send(server.address(), QStringLiteral("tk"), QStringLiteral("pa55word"));
    ASSERT_TRUE(client.waitEnd());
    EXPECT_FALSE(client.delivered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientLines(lines).contains(QStringLiteral("1 CLOSED")); }, 5000));
    const QStringList sent = clientLines(lines);
    ASSERT_EQ(sent.size(), 3) << sent.join(u'\n').toStdString();
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("1 EHLO ")));
    EXPECT_EQ(sent.mid(1), (QStringList{QStringLiteral("1 QUIT"), QStringLiteral("1 CLOSED")}));
}

TEST(SmtpMailer, OneDeadlineHoldsForAServerThatTalksByTheByte)
{
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    testkit::MailServer server;
    ASSERT_TRUE(server.start(QStringLiteral("smtp_script_server.py"), {QStringLiteral("drip"), lines}));
    Client client;
    client.mailer.setDeadlineMs(2000);
    client.send(server.address());
    // Each byte came well within the deadline; the whole greeting never did.
    ASSERT_TRUE(client.waitEnd(30000));
    EXPECT_EQ(client.log.entries,
              QStringList{QStringLiteral("Mail notice not sent: ") + server.address() + QStringLiteral(" did not finish the dialogue within 2 seconds")});
    EXPECT_FALSE(client.mailer.inFlight());
}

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
        // TCP to a multicast group is refused by the kernel inside connect(): no packet leaves.
        {QStringLiteral("224.0.0.1"), kAddress, "Mail notice not sent: unable to connect to 224.0.0.1:25: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Client client;
        client.mailer.sendNotice(c.server, {}, {}, c.address, c.address, c.address, c.address, QStringLiteral("s"), QStringLiteral("b"));
        if (client.mailer.inFlight()) {
            ASSERT_TRUE(client.waitEnd());
        }
        ASSERT_EQ(client.log.entries.size(), 1) << client.log.entries.join(u'\n').toStdString();
        EXPECT_TRUE(client.log.entries[0].startsWith(QLatin1String(c.entry))) << client.log.entries[0].toStdString();
        EXPECT_FALSE(client.mailer.inFlight());
        // Whoever waits for the outcome hears of it once.
        EXPECT_EQ(client.ended.size(), 1);
        EXPECT_FALSE(client.delivered());
    }
}
