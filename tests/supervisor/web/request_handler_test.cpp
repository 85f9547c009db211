// The request handler against a stub engine: logins, link commands, the reply, then the action.
#include "supervisor/web/request_handler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "fake_web_engine.h"
#include "tests/qt_printers.h"

namespace {

const QByteArray kOkHead = "HTTP/1.0 200 OK\r\nServer: TallowickRemote\r\nVersion: V0.95b\r\nPragma: no-cache\r\n"
                           "Connection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
const QByteArray kBusyPage = "<html><head>\r\n<meta http-equiv=\"refresh\" content=\"3;url=/\">"
                             "<title>Tallowick is BUSY</title></head>\r\n<body><center><BR><BR>09:05:07<BR>"
                             "Tallowick is processing your request.......</center></body></html>\r\n";
const QByteArray kAdmin = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";  // admin:secret

QByteArray get(const QByteArray& path, const QByteArray& headers = kAdmin)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

QString resolveNothing(const QString&)
{
    return QStringLiteral("255.255.255.255");
}

struct HandlerFixture {
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, resolveNothing};

    FakeConnection serve(const QByteArray& request)
    {
        FakeConnection c;
        engine.watched = &c;
        handler.handleRequest(c, request);
        // A command waits for the event loop: run it as the loop would.
        handler.runPendingCommand();
        engine.watched = nullptr;
        return c;
    }
};

bool isMainPage(const QByteArray& reply)
{
    return reply.startsWith(kOkHead) && reply.contains("<center><font size=+3>Tallowick Remote</font><BR>");
}

}  // namespace

TEST(RequestHandler, LinkCommandsReplyFirstThenAct)
{
    const struct {
        const char* path;
        bool running;
        const char* reply;  // "busy" or "main"
        const char* calls;
        const char* issued;  // the "Remote user" entry, "" for none
    } cases[] = {
        {"/restart", true, "busy", "stop,start", "Remote user admin issued Restart command"},
        {"/restart", false, "busy", "stop,start", "Remote user admin issued Restart command"},
        {"/stop", true, "busy", "stop", "Remote user admin issued Stop command"},
        {"/stop?x=1", true, "busy", "stop", "Remote user admin issued Stop command"},
        {"/stop", false, "main", "", ""},
        {"/start", false, "busy", "start", "Remote user admin issued Start command"},
        {"/start?now", false, "busy", "start", "Remote user admin issued Start command"},
        {"/start", true, "main", "", ""},
        {"/start-2", false, "busy", "exec:zelt -port 27016", ""},
        {"/start-2", true, "busy", "exec:zelt -port 27016", ""},
        {"/start-9", true, "illegal", "", ""},  // no RUN-9 line: nothing to start
        {"/rotate", true, "busy", "exec:-R:wwwrotate.dat", "Remote user admin issued Rotate command"},
        {"/restorecmdline", true, "busy", "setCommandLine:zelt -saved", ""},
        {"/dump", true, "busy", "dump", ""},
        {"/favicon.ico", true, "main", "", ""},
        {"/", true, "main", "", ""},
        {"/Restart", true, "main", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.running ? " running" : " stopped"));
        HandlerFixture f;
        f.engine.running = c.running;
        f.engine.saved = {{QStringLiteral("-2"), QStringLiteral("zelt -port 27016")}, {QString(), QStringLiteral("zelt -saved")}};
        const FakeConnection reply = f.serve(get(c.path));
        if (QLatin1String(c.reply) == QLatin1String("busy"))
            EXPECT_EQ(reply.sent, kOkHead + kBusyPage);
        else if (QLatin1String(c.reply) == QLatin1String("illegal"))
            EXPECT_TRUE(reply.sent.contains("<title>Illegal data entered (no spaces, *'s etc)</title>")) << reply.sent.constData();
        else
            EXPECT_TRUE(isMainPage(reply.sent)) << reply.sent.constData();
        EXPECT_EQ(reply.closes, 1);
        EXPECT_FALSE(reply.sentAfterClose);
        EXPECT_EQ(f.engine.calls.join(QLatin1Char(',')), QLatin1String(c.calls));
        // The dump request is taken while answering; every other action waits for the close.
        for (qsizetype i = 0; i < f.engine.calls.size(); ++i)
            EXPECT_EQ(f.engine.closedAtCall[i], f.engine.calls[i] != QLatin1String("dump")) << f.engine.calls[i].toStdString();
        const QStringList issued = f.engine.log.filter(QStringLiteral("Remote user"));
        EXPECT_EQ(issued.join(QLatin1Char('|')), QLatin1String(c.issued));
        EXPECT_EQ(f.handler.pending(), PendingCommand::None);
    }
}

TEST(RequestHandler, RequestDuringARestartGetsTheBusyPageAlone)
{
    HandlerFixture f;
    FakeConnection inner;
    PendingCommand seen = PendingCommand::None;
    f.engine.duringStop = [&] {
        seen = f.handler.pending();
        f.handler.handleRequest(inner, get("/restart"));
        f.handler.handleRequest(inner, get("/", ""));  // not even a login is asked for
    };
    f.serve(get("/restart"));
    EXPECT_EQ(seen, PendingCommand::Restart);
    EXPECT_EQ(f.engine.calls.join(QLatin1Char(',')), QStringLiteral("stop,start"));
    EXPECT_EQ(inner.sent, kOkHead + kBusyPage + kOkHead + kBusyPage);
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Login:")).size(), 1);
    EXPECT_EQ(f.handler.pending(), PendingCommand::None);
}

TEST(RequestHandler, CommandsRunFromTheEventLoopOnceTheRequestsCallHasReturned)
{
    HandlerFixture f;
    FakeConnection c;
    f.handler.handleRequest(c, get("/restart"));
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(f.engine.calls.isEmpty()) << "a stop waits with events running: never inside the request's call";
    EXPECT_EQ(f.handler.pending(), PendingCommand::Restart);
    FakeConnection meanwhile;
    f.handler.handleRequest(meanwhile, get("/stop"));
    EXPECT_EQ(meanwhile.sent, kOkHead + kBusyPage);

    QCoreApplication::processEvents();
    EXPECT_EQ(f.engine.calls.join(QLatin1Char(',')), QStringLiteral("stop,start"));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Remote user")),
              QStringList{QStringLiteral("Remote user admin issued Restart command")});
    EXPECT_EQ(f.handler.pending(), PendingCommand::None);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.engine.calls.size(), 2) << "once";
}

TEST(RequestHandler, LoginsAndTheRealm)
{
    HandlerFixture f;
    f.engine.access.realm = QStringLiteral("My  Remote");
    const QByteArray expected401 = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"My  Remote\"\r\n"
                                   "Connection: close\r\n\r\n\r\n";
    EXPECT_EQ(f.serve(get("/", "")).sent, expected401);
    EXPECT_TRUE(f.engine.log.isEmpty());
    EXPECT_EQ(f.serve(get("/restart", "Authorization: Basic YWRtaW46d3Jvbmc=\r\n")).sent, expected401);  // admin:wrong
    EXPECT_EQ(f.engine.log, QStringList{QStringLiteral("Auth Fail: admin From 127.0.0.1")});
    EXPECT_TRUE(f.engine.calls.isEmpty());

    EXPECT_EQ(f.serve(get("/", "Authorization: Basic YW!t\r\n")).sent, expected401);
    ASSERT_EQ(f.engine.errorReport.reports.size(), 1u);
    EXPECT_EQ(f.engine.errorReport.reports[0], QStringLiteral("Login from 127.0.0.1: the Authorization header is not valid Base64"));

    EXPECT_TRUE(isMainPage(f.serve(get("/")).sent));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Login")).last(), QStringLiteral("Login: admin From 127.0.0.1"));
    ASSERT_EQ(f.clients.clients().size(), 0u);  // the listener adds clients; the handler only marks them
    f.clients.addClient(QStringLiteral("10.0.0.9"), 3);
    f.clients.addClient(QStringLiteral("127.0.0.1"), 4);
    f.clients.addClient(QStringLiteral("10.0.0.8"), 5);
    f.serve(get("/"));
    EXPECT_EQ(f.clients.clients().back().ip, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(f.clients.clients().back().authenticated);

    // Realm DISABLE: no login box, no login entries.
    f.engine.log.clear();
    f.engine.access.realm = QStringLiteral("disable");
    EXPECT_TRUE(isMainPage(f.serve(get("/", "")).sent));
    EXPECT_TRUE(f.engine.log.filter(QStringLiteral("Log")).isEmpty()) << f.engine.log.join(QLatin1Char('\n')).toStdString();
}

TEST(RequestHandler, DisableModeLaunchingAndForms)
{
    HandlerFixture f;
    f.engine.disabledOn = true;
    EXPECT_EQ(f.serve(get("/restart", "")).sent,
              kOkHead + "<html><head>\r\n<title>Tallowick has been Disabled by Admin</title></head>\r\n"
                        "<body><center><BR><BR><BR>Tallowick has been Disabled by Admin</center></body>\r\n");
    EXPECT_TRUE(f.engine.calls.isEmpty());

    f.engine.disabledOn = false;
    f.engine.launchingOn = true;
    EXPECT_EQ(f.serve(get("/")).sent, kOkHead + kBusyPage);
    f.engine.launchingOn = false;

    // Forms are looked at only once the user has logged in; a form path is no link command.
    EXPECT_TRUE(f.serve(get("/config?WriteLog=1", "")).sent.startsWith("HTTP/1.0 401"));
    EXPECT_TRUE(f.engine.calls.isEmpty());
    EXPECT_EQ(f.serve("POST /restart HTTP/1.0\r\n" + kAdmin + "Content-Length: 1\r\n\r\nx").sent, kOkHead + kBusyPage);
    EXPECT_TRUE(f.engine.calls.isEmpty());
}

TEST(RequestHandler, PageSelection)
{
    HandlerFixture f;
    EXPECT_TRUE(isMainPage(f.serve(get("/PAGE-Admin")).sent));
    EXPECT_EQ(f.handler.selectedPage(), QStringLiteral("Admin"));
    f.serve(get("/page-lower"));
    EXPECT_EQ(f.handler.selectedPage(), QStringLiteral("lower"));
    for (const char* path : {"/PAGE-../../etc/passwd", "/PAGE-a/b", "/PAGE-..", "/PAGE-a\\b"})
        f.serve(get(path));
    EXPECT_EQ(f.handler.selectedPage(), QStringLiteral("lower"));
}

TEST(BusyPage, TemplateFromTheInstanceFolderThenTheProgramFolder)
{
    HandlerFixture f;
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write(f.engine.program.path() + QStringLiteral("/templatebusy.html"), "a\r\nb\r\n");
    EXPECT_EQ(f.serve(get("/restart")).sent, kOkHead + "ab\r\n");
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("templatebusy")),
              QStringList{f.engine.instance.path() + QStringLiteral("/templatebusy.html not found! Trying root folder")});

    f.engine.log.clear();
    write(f.engine.instance.path() + QStringLiteral("/TemplateBusy.html"), "<p>busy</p>\n");
    EXPECT_EQ(f.serve(get("/restart")).sent, kOkHead + "<p>busy</p>\r\n");
    EXPECT_TRUE(f.engine.log.filter(QStringLiteral("templatebusy")).isEmpty());

    QFile::remove(f.engine.instance.path() + QStringLiteral("/TemplateBusy.html"));
    QFile::remove(f.engine.program.path() + QStringLiteral("/templatebusy.html"));
    f.engine.log.clear();
    f.serve(get("/restart"));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("templatebusy")).last(),
              f.engine.instance.path() + QStringLiteral("/templatebusy.html not found! Loading default html"));
}
