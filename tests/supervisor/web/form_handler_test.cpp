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
        // What the event loop does once the request has returned.
        if (handler.pending() != PendingCommand::None)
            handler.runPendingCommand();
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
        {"*TKMAXP*=24&*TKMAP*=de dust", true, ""},  // one refused value refuses the whole form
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

TEST(FormHandler, ARefusedValueSavesSetsAndRestartsNothingAndThePageSaysWhy)
{
    const struct {
        const char* path;
        const char* body;
        const char* named;  // the field and value the page names
        const char* why;
        const char* line = "zelt +map *TKMAP=dm1* +set sv_maxclients *TKMAXP=8*";
    } cases[] = {
        {"/change", "*TKFE-motd*=hacked&*TKMAP*=..%2Fetc&RESTART=1", "*TKMAP*=../etc", "a way out of the folder"},
        {"/change", "RESTART=1&NOAUTORESTART=1&*TKMAP*=%2Fetc", "*TKMAP*=/etc", "absolute path"},
        {"/change", "*TKMAP*=ok&*TKMAXP*=a+b&RESTART=1", "*TKMAXP*=a b", "a blank, a quote or a backslash"},
        {"/change", "*TKCOMMANDLINE*=%22&RESTART=1", "*TKCOMMANDLINE*=\"", "would start no program", "*TKCOMMANDLINE=zelt -game web*"},
        {"/rotate", "ROTATECMD=1:x&*TKFE-motd*=hacked", "ROTATECMD=1:x", "not a line number"},
        {"/config", "WRITELOG=1&CHECK=1&SaveConfig=1", "CHECK=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        FormFixture f;
        f.engine.serverLine = QLatin1String(c.line);
        f.engine.access.editFiles.push_back({QStringLiteral("motd"), QStringLiteral("motd.txt")});
        const QString motdPath = f.engine.instance.path() + QStringLiteral("/motd.txt");
        QFile motd(motdPath);
        ASSERT_TRUE(motd.open(QIODevice::WriteOnly));
        motd.write("Welcome\r\n");
        motd.close();
        const SettingsRecord before = f.engine.settingsRecord;

        const QByteArray reply = f.post(c.path, c.body);
        EXPECT_TRUE(reply.contains(kIllegal)) << reply.constData();
        EXPECT_TRUE(reply.contains(QByteArray("Refused: ") + QString::fromUtf8(c.named).toHtmlEscaped().toUtf8())) << reply.constData();
        EXPECT_TRUE(reply.contains(c.why)) << reply.constData();
        EXPECT_TRUE(reply.contains("Nothing was changed."));
        EXPECT_FALSE(reply.contains("processing your request"));
        EXPECT_EQ(f.calls(), QString());
        EXPECT_EQ(f.handler.pending(), PendingCommand::None);
        EXPECT_EQ(f.engine.serverLine, QLatin1String(c.line));
        ASSERT_TRUE(motd.open(QIODevice::ReadOnly));
        EXPECT_EQ(motd.readAll(), "Welcome\r\n");
        motd.close();
        EXPECT_EQ(f.engine.settingsRecord.writeLogFile, before.writeLogFile);
        const QStringList refused = f.engine.log.filter(QStringLiteral("Refused: admin From 127.0.0.1: "));
        ASSERT_EQ(refused.size(), 1) << f.engine.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(refused[0].contains(QLatin1String(c.named)));
    }

    // What the client sent is shown as text, never as markup.
    FormFixture f;
    const QByteArray reply = f.post("/change", "*TKMAP*=%3Cscript%3E*");
    EXPECT_TRUE(reply.contains("*TKMAP*=&lt;script&gt;*")) << reply.constData();
    EXPECT_FALSE(reply.contains("<script>"));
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
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Remote user")), QStringList{QStringLiteral("Remote user admin issued Restart command from 127.0.0.1")});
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
        {128, "CHECK=90", true, 5000, 1, 1, "mail.lan", 0, ""},
        {128, "CHECK=60", false, 60000, 1, 1, "mail.lan", 0, "settings"},
        {128, "CHECK=2.5", true, 5000, 1, 1, "mail.lan", 0, ""},
        {128, "CHECK=4.99", true, 5000, 1, 1, "mail.lan", 0, ""},
        {128, "CHECK=7.5", false, 7500, 1, 1, "mail.lan", 0, "settings"},
        {128, "CHECK=0", true, 5000, 1, 1, "mail.lan", 0, ""},
        {128, "CHECK=0.5", true, 5000, 1, 1, "mail.lan", 0, ""},
        {2047, "WRITELOG=1", false, 5000, 1, 0, "mail.lan", 0, "settings"},
        {2047, "StartTKMin=1", false, 5000, 0, 1, "mail.lan", 0, "settings"},
        {2047, "SMTPServer=&PRIORITY=5", false, 5000, 0, 0, "", 5, "settings"},
        {2047, "prority=2&SaveConfig=1", false, 5000, 0, 0, "mail.lan", 2, "settings+save"},
        {1024, "SaveConfig=1", false, 5000, 1, 1, "mail.lan", 0, "settings+save"},

        {2047, "RestartDelay=99999", false, 5000, 0, 0, "mail.lan", 0, "settings"},
        {2047, "WRITELOG=1&SMTPServer=x&CHECK=1&SaveConfig=1", true, 5000, 1, 1, "mail.lan", 0, ""},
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
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Remote user")), QStringList{QStringLiteral("Remote user admin issued Rotate3 command from 127.0.0.1")});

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

namespace {

const QByteArray kGuest = "Authorization: Basic Z3Vlc3Q6cHc=\r\n";  // guest:pw
const QByteArray kForbidden = "HTTP/1.0 403 Forbidden\r\n";

// What the guest (level 0) is shown: the map field and the motd text area; the whole command
// line, the restart and its link only with the save bit.
const QByteArray kGuardedTemplate =
    "<html><body><form action=\"/change\" method=\"post\"><input name=\"*TKMAP*\">\r\n"
    "<textarea name='*TKFE-motd*'>*TKFEV-motd*</textarea></form>\r\n"
    "<TKSECFL1024><form action=\"/change\"><input name=\"*TKCOMMANDLINE*\"><input type=hidden name=RESTART value=1>"
    "</form><a href=\"/restart\">Restart</a><a href=\"/PAGE-admin\">admin</a></TK>\r\n"
    "<TK-R-SERVERRUNNING><a href=\"/start\">Start</a></TK></body></html>\r\n";

struct GuardedFixture : FormFixture {
    QString motdPath = engine.instance.path() + QStringLiteral("/motd.txt");

    explicit GuardedFixture(bool withTemplate = true)
    {
        engine.access.users.push_back({QStringLiteral("guest"), QStringLiteral("pw"), 0, 0});
        engine.access.editFiles = {{QStringLiteral("motd"), QStringLiteral("motd.txt")}};
        engine.serverLine = QStringLiteral("*TKCOMMANDLINE=zelt* +map *TKMAP=dm1*");
        write(motdPath, "Welcome\r\n");
        if (withTemplate)
            write(engine.instance.path() + QStringLiteral("/template.html"), kGuardedTemplate);
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray motd() const
    {
        QFile f(motdPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray as(const QByteArray& login, const QByteArray& target)
    {
        return serve("GET " + target + " HTTP/1.0\r\n" + login + "\r\n");
    }
};

}  // namespace

TEST(FormHandler, EveryControlCharacterAndWordBreakInAKeywordValueIsRefused)
{
    QList<QByteArray> values;
    for (int c = 0; c < 0x20; ++c)
        values << "dm" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0').prepend('%') + "x";
    values << "dm%7Fx" << "dm1%09%2Bset%09sv_cheats%091" << "dm%27x" << "dm%22x" << "dm%5Cx" << "dm+x";
    for (const QByteArray& value : values) {
        for (const QByteArray& field : {QByteArray("*TKMAP*"), QByteArray("*TKCOMMANDLINE*")}) {
            // Blanks, quotes and backslashes are the whole command line's own business.
            const bool control = value.startsWith("dm%0") || value.startsWith("dm%1") || value == "dm%7Fx"
                                 || value.contains("%09");
            if (field == "*TKCOMMANDLINE*" && !control)
                continue;
            SCOPED_TRACE((field + "=" + value).constData());
            GuardedFixture f;
            const QByteArray reply = f.as(field == "*TKMAP*" ? kGuest : kAdmin, "/change?" + field + "=" + value);
            EXPECT_TRUE(reply.contains(kIllegal)) << reply.constData();
            EXPECT_EQ(f.engine.serverLine, QStringLiteral("*TKCOMMANDLINE=zelt* +map *TKMAP=dm1*"));
            EXPECT_TRUE(f.calls().isEmpty());
        }
    }
    GuardedFixture f;
    EXPECT_TRUE(f.as(kGuest, "/change?*TKMAP*=dm2").contains(kBusy));
    EXPECT_TRUE(f.as(kAdmin, "/change?*TKCOMMANDLINE*=zelt+%27my+game%27").contains(kBusy));
    EXPECT_EQ(f.calls(), QStringLiteral("set:*TKMAP*=dm2,set:*TKCOMMANDLINE*=zelt 'my game'"));
}

TEST(FormHandler, WhatTheLevelDoesNotOfferIsRefusedAndChangesNothing)
{
    const struct {
        bool withTemplate;
        bool guest;
        const char* target;
        const char* reply;    // "403", "illegal", "busy"
        const char* refused;  // the entry's end, for a 403
    } cases[] = {
        {true, true, "/change?*TKFE-motd*=Hacked", "403", "writing *TKFE-MOTD* needs level bit 1024"},
        {true, true, "/change?*TKCOMMANDLINE*=zelt+%2Bset+sv_cheats+1", "403", "the field *TKCOMMANDLINE* of /CHANGE is not on the user's page"},
        {true, true, "/change?*TKMAP*=dm2&RESTART=1", "403", "the field RESTART of /CHANGE is not on the user's page"},
        {true, true, "/restart", "403", "the link /restart is not on the user's page"},
        {true, true, "/PAGE-admin", "403", "the link /PAGE-admin is not on the user's page"},
        {false, true, "/config?WriteLog=1&SaveConfig=1", "403", "the field WRITELOG of /CONFIG is not on the user's page"},
        {true, true, "/start-unknown", "illegal", ""},
        {true, false, "/start-unknown", "illegal", ""},
        {true, false, "/change?*TKCOMMANDLINE*=%27%27", "illegal", ""},  // a line without a program
        {true, false, "/change?*TKCOMMANDLINE*=%22zelt", "illegal", ""},  // an open quote: no words at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.guest ? "guest " : "admin ") + c.target);
        GuardedFixture f(c.withTemplate);
        f.engine.settingsRecord.writeLogFile = 0;
        const QByteArray reply = f.as(c.guest ? kGuest : kAdmin, c.target);
        if (QLatin1String(c.reply) == QLatin1String("403")) {
            EXPECT_TRUE(reply.startsWith(kForbidden)) << reply.constData();
            const QStringList entries = f.engine.log.filter(QStringLiteral("Refused: "));
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0], QStringLiteral("Refused: guest From 127.0.0.1: ") + QLatin1String(c.refused));
        } else {
            EXPECT_TRUE(reply.contains(kIllegal)) << reply.constData();
        }
        EXPECT_EQ(f.motd(), "Welcome\r\n");
        EXPECT_EQ(f.engine.serverLine, QStringLiteral("*TKCOMMANDLINE=zelt* +map *TKMAP=dm1*"));
        EXPECT_TRUE(f.calls().isEmpty());
        EXPECT_EQ(f.engine.settingsRecord.writeLogFile, 0);
        EXPECT_TRUE(f.handler.selectedPage().isEmpty());
        EXPECT_FALSE(f.engine.log.join(QLatin1Char('\n')).contains(QLatin1String("pw")));
    }
}

TEST(FormHandler, WhatTheLevelOffersIsTaken)
{
    GuardedFixture f;
    f.engine.running = false;
    // Shown to the guest only while the server is stopped, so never hidden from the guest.
    EXPECT_TRUE(f.as(kGuest, "/start").contains(kBusy));
    EXPECT_TRUE(f.as(kAdmin, "/change?*TKFE-motd*=Hello&RESTART=1").contains(kBusy));
    EXPECT_EQ(f.motd(), "Hello\r\n");
    EXPECT_TRUE(f.as(kGuest, "/change?*TKMAP*=dm3").contains(kBusy));
    // On no page at all: the links are every user's, as they always were.
    EXPECT_TRUE(f.as(kGuest, "/dump").contains(kBusy));
    EXPECT_EQ(f.calls(), QStringLiteral("start,stop,start,set:*TKMAP*=dm3,dump"));
    EXPECT_TRUE(f.engine.log.filter(QStringLiteral("Refused: ")).isEmpty());
}

TEST(FormHandler, Utf8ValuesAreSavedAsUtf8)
{
    GuardedFixture f;
    EXPECT_TRUE(f.as(kAdmin, "/change?*TKFE-motd*=%E2%9C%93+caf%C3%A9&*TKMAP*=%E2%9C%93").contains(kBusy));
    EXPECT_EQ(f.motd(), "\xE2\x9C\x93 caf\xC3\xA9\r\n");
    EXPECT_EQ(f.calls(), QStringLiteral("set:*TKMAP*=\u2713"));
}
