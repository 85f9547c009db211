// The form handler against a stub engine: keyword values, edit files, restarts, settings, rotation.
#include "supervisor/web/request_handler.h"

#include <gtest/gtest.h>

#include <QFile>

#include "fake_web_engine.h"
#include "tests/qt_printers.h"

namespace {

const QByteArray kAdmin = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";  // admin:secret
const QByteArray kIllegal = "<title>Illegal data entered (no spaces, *'s etc)</title>";
const QByteArray kBusy = "<title>Tallowick is BUSY</title>";

struct FormFixture {
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, [](const QString&) { return QStringLiteral("255.255.255.255"); }};

    QByteArray get(const QByteArray& target)
    {
        return serve("GET " + target + " HTTP/1.0\r\n" + kAdmin + "\r\n");
    }
    QByteArray post(const QByteArray& path, const QByteArray& body)
    {
        return serve("POST " + path + " HTTP/1.0\r\n" + kAdmin + "Content-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
    }
    QByteArray serve(const QByteArray& request)
    {
        FakeConnection c;
        engine.watched = &c;
        handler.handleRequest(c, request);
        engine.watched = nullptr;
        EXPECT_EQ(c.closes, 1);
        EXPECT_FALSE(c.sentAfterClose);
        return c.sent;
    }
    QString calls() const { return engine.calls.join(QLatin1Char(',')); }
};

}  // namespace

TEST(FormHandler, KeywordValuesAreScreened)
{
    const QString banned = QStringLiteral("banned.txt");
    const struct {
        const char* body;
        bool refused;
        const char* calls;
    } cases[] = {
        {"*TKMAP*=de_dust", false, "set:*TKMAP*=de_dust"},
        {"*TKMAP*=de+dust", true, ""},
        {"*TKMAP*=de%20dust", true, ""},
        {"*TKMAP*=myRCONmap", true, ""},
        {"*TKMAP*=x*y", true, ""},
        {"*TKMAP*=a|b", true, ""},
        {"*TKMAP*=..%2Fetc", true, ""},
        {"*TKMAP*=%2Fetc%2Fpasswd", true, ""},
        {"*TKMAP*=c:\\srv", true, ""},
        {"*TKCOMMANDLINE*=zelt+-game+x", false, "set:*TKCOMMANDLINE*=zelt -game x"},
        {"*TKCOMMANDLINE*=zelt+%2Fetc%2Fx", true, ""},
        {"*TKCOMMANDLINE*=c:\\srv\\zelt+-game+x", true, ""},
        {"*TKMAP*=", false, ""},
        {"submit=Submit&*TKMAP*=ok", false, "set:*TKMAP*=ok"},
        {"*TKMAP*=de dust&*TKMAXP*=24", true, "set:*TKMAXP*=24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        FormFixture f;
        f.engine.access.bannedInput = banned;
        QFile words(f.engine.instance.path() + QLatin1Char('/') + banned);
        ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        words.write("rcon\r\n\r\nquit\r\n");
        words.close();
        const QByteArray reply = f.post("/change", c.body);
        EXPECT_TRUE(reply.contains(c.refused ? kIllegal : kBusy)) << reply.constData();
        EXPECT_EQ(f.calls(), QLatin1String(c.calls));
    }

    FormFixture f;
    f.engine.access.bannedInput = banned;  // not there: warned about, and nothing is banned
    EXPECT_TRUE(f.get("/change?*TKMAP*=rcon").contains(kBusy));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("WARNING: failed to read banned word file ")).size(), 1);
    EXPECT_EQ(f.engine.serverLine, QStringLiteral("zelt -game web"));  // no MAP keyword: nothing added
}

TEST(FormHandler, BannedWordsAreLoggedOncePerWordFound)
{
    FormFixture f;
    QFile words(f.engine.instance.path() + QStringLiteral("/banned.txt"));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("rcon\r\nquit\r\n");
    words.close();
    f.engine.access.bannedInput = f.engine.instance.path() + QStringLiteral("/banned.txt");
    EXPECT_TRUE(f.post("/change", "*TKMAP*=RConQuit").contains(kIllegal));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("BannedInput Keyword Found")).size(), 2);
}

TEST(FormHandler, RestartThenNoAutoRestartAfterTheReply)
{
    FormFixture f;
    EXPECT_TRUE(f.post("/CHANGE", "RESTART=1&NOAUTORESTART=1").contains(kBusy));
    EXPECT_EQ(f.calls(), QStringLiteral("stop,start,dontrestart"));
    for (bool closed : f.engine.closedAtCall)
        EXPECT_TRUE(closed);
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Remote user")), QStringList{QStringLiteral("Remote user admin issued Restart command")});
    EXPECT_EQ(f.handler.pending(), PendingCommand::None);
}

TEST(FormHandler, ConfigAppliesWhatTheLevelAllows)
{
    const struct {
        qint16 level;
        const char* query;
        bool refused;
        qint32 check;
        quint8 writeLog;
        quint8 startMin;
        const char* smtp;
        double priority;
        const char* calls;
    } cases[] = {
        {128, "CHECK=90", false, 60000, 1, 1, "mail.lan", 0, "settings"},
        {128, "CHECK=2.5", false, 2500, 1, 1, "mail.lan", 0, "settings"},
        {128, "CHECK=0", true, 5000, 1, 1, "mail.lan", 0, "settings"},
        {128, "CHECK=0.5&WriteLog=0", true, 5000, 1, 1, "mail.lan", 0, "settings"},
        {2047, "WRITELOG=1", false, 5000, 1, 0, "mail.lan", 0, "settings"},
        {2047, "StartTKMin=1", false, 5000, 0, 1, "mail.lan", 0, "settings"},
        {2047, "SMTPServer=&PRIORITY=5", false, 5000, 0, 0, "", 5, "settings"},
        {2047, "prority=2&SaveConfig=1", false, 5000, 0, 0, "mail.lan", 2, "settings+save"},
        {1024, "SaveConfig=1&WriteLog=0", false, 5000, 1, 1, "mail.lan", 0, "settings+save"},
        {0, "WriteLog=0&CHECK=9", false, 5000, 1, 1, "mail.lan", 0, ""},
        {2047, "RestartDelay=99999", false, 5000, 0, 0, "mail.lan", 0, "settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.query);
        FormFixture f;
        f.engine.access.users[0].level = c.level;
        SettingsRecord& s = f.engine.settingsRecord;
        s.writeLogFile = 1;
        s.startMinimized = 1;
        s.smtpServer = QStringLiteral("mail.lan");
        s.restartDelay = 7;
        const QByteArray reply = f.get(QByteArray("/config?") + c.query);
        EXPECT_TRUE(reply.contains(c.refused ? kIllegal : kBusy));
        EXPECT_EQ(s.checkIntervalMs, c.check);
        EXPECT_EQ(s.writeLogFile, c.writeLog);
        EXPECT_EQ(s.startMinimized, c.startMin);
        EXPECT_EQ(s.smtpServer, QLatin1String(c.smtp));
        EXPECT_EQ(s.priority, c.priority);
        EXPECT_EQ(s.restartDelay, 7);  // not carried, or out of range: kept
        EXPECT_EQ(f.calls(), QLatin1String(c.calls));
    }
    FormFixture f;
    f.get("/config?RestartDelay=99999");
    ASSERT_EQ(f.engine.errorReport.reports.size(), 1u);
    EXPECT_EQ(f.engine.errorReport.reports[0],
              QStringLiteral("Settings form: RESTARTDELAY must be a whole number from -32768 to 32767 (it was not applied)"));
}

TEST(FormHandler, RotateByNumberAfterTheReply)
{
    FormFixture f;
    EXPECT_TRUE(f.get("/rotate?ROTATECMD=3").contains(kBusy));
    EXPECT_EQ(f.calls(), QStringLiteral("exec:-R::3:wwwrotate.dat"));
    EXPECT_TRUE(f.engine.closedAtCall.at(0));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Remote user")), QStringList{QStringLiteral("Remote user admin issued Rotate3 command")});

    f.engine.calls.clear();
    EXPECT_TRUE(f.get("/rotate?ROTATECMD=-1").contains(kBusy));
    EXPECT_EQ(f.calls(), QStringLiteral("exec:-R::-1:wwwrotate.dat"));
    f.engine.calls.clear();
    EXPECT_TRUE(f.get("/rotate?ROTATECMD=1:..%2F..%2Fetc%2Fx").contains(kIllegal));
    EXPECT_TRUE(f.get("/change?ROTATECMD=1").contains(kBusy));  // only /rotate rotates
    EXPECT_TRUE(f.calls().isEmpty());
}

TEST(FormHandler, EditFilesAndEmptyForms)
{
    FormFixture f;
    f.engine.access.editFiles = {{QStringLiteral("motd"), QStringLiteral("motd.txt")}};
    EXPECT_TRUE(f.post("/change", "*TKFE-motd*=Hello%0D%0Aworld%0D%0A").contains(kBusy));
    QFile motd(f.engine.instance.path() + QStringLiteral("/motd.txt"));
    ASSERT_TRUE(motd.open(QIODevice::ReadOnly));
    EXPECT_EQ(motd.readAll(), "Hello\r\nworld\r\n");

    // An empty form tells a logged-in user so; an anonymous one gets only the login box.
    const QByteArray empty = f.serve("POST /change HTTP/1.0\r\n" + kAdmin + "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(empty.contains("Error: ZERO STRING - Try Again")) << empty.constData();
    EXPECT_TRUE(f.serve("POST /change HTTP/1.0\r\nContent-Length: 0\r\n\r\n").startsWith("HTTP/1.0 401"));
}
