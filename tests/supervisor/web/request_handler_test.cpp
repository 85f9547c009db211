// The request handler against a stub engine: logins, link commands, the reply, then the action.
#include "supervisor/web/request_handler.h"

#include <gtest/gtest.h>

#include <deque>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "fake_web_engine.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/status_json.h"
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
        const char* issued;  // the "Remote user" entry, naming the address, "" for none
    } cases[] = {
        {"/restart", true, "busy", "stop,start", "Remote user admin issued Restart command from 127.0.0.1"},
        {"/restart", false, "busy", "stop,start", "Remote user admin issued Restart command from 127.0.0.1"},
        {"/stop", true, "busy", "stop", "Remote user admin issued Stop command from 127.0.0.1"},
        {"/stop?x=1", true, "busy", "stop", "Remote user admin issued Stop command from 127.0.0.1"},
        {"/stop", false, "main", "", ""},
        {"/start", false, "busy", "start", "Remote user admin issued Start command from 127.0.0.1"},
        {"/start?now", false, "busy", "start", "Remote user admin issued Start command from 127.0.0.1"},
        {"/start", true, "main", "", ""},
        {"/start-2", false, "busy", "exec:zelt -port 27016", "Remote user admin issued Start-2 command from 127.0.0.1"},
        {"/start-2", true, "busy", "exec:zelt -port 27016", "Remote user admin issued Start-2 command from 127.0.0.1"},
        {"/start-9", true, "illegal", "", ""},  // no RUN-9 line: nothing to start
        {"/rotate", true, "busy", "exec:-R:wwwrotate.dat", "Remote user admin issued Rotate command from 127.0.0.1"},
        {"/restorecmdline", true, "busy", "setCommandLine:zelt -saved", "Remote user admin issued RestoreCmdLine command from 127.0.0.1"},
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
              QStringList{QStringLiteral("Remote user admin issued Restart command from 127.0.0.1")});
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

namespace {

const QByteArray kWrong = "Authorization: Basic YWRtaW46d3Jvbmc=\r\n";  // admin:wrong

/// Requests answered later (a password hash): their connections stay where the handler kept them.
struct LaterFixture : HandlerFixture {
    std::deque<FakeConnection> connections;

    FakeConnection& start(const QByteArray& request, const QString& peer = QStringLiteral("127.0.0.1:40000"))
    {
        FakeConnection& c = connections.emplace_back(peer);
        handler.handleRequest(c, request);
        return c;
    }
    bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

QByteArray basic(const QByteArray& userColonPassword)
{
    return "Authorization: Basic " + base64Encode(userColonPassword).toLatin1() + "\r\n";
}

QJsonObject statusOf(const QByteArray& reply)
{
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return QJsonDocument::fromJson(reply.mid(body + 4)).object();
}

}  // namespace

TEST(LoginThrottle, SixWrongTriesThenTheRightOneIsRefusedForAMinuteFromThatAddressOnly)
{
    HandlerFixture f;
    const auto from = [&](const QByteArray& headers, const char* peer) {
        FakeConnection c{QLatin1String(peer)};
        f.handler.handleRequest(c, get("/", headers));
        EXPECT_GE(c.closes, 1);
        return c.sent;
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(from(kWrong, "10.0.0.1:1000").startsWith("HTTP/1.0 401")) << i;
    const QByteArray refused = from(kWrong, "10.0.0.1:1001");
    EXPECT_TRUE(refused.startsWith("HTTP/1.0 429 Too Many Requests\r\n")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("\r\nRetry-After: 60\r\n"));
    EXPECT_TRUE(from(kAdmin, "10.0.0.1:1002").startsWith("HTTP/1.0 429"));
    EXPECT_TRUE(from("", "10.0.0.1:1003").startsWith("HTTP/1.0 429"));
    EXPECT_TRUE(isMainPage(from(kAdmin, "10.0.0.2:1000")));

    // One entry for the failures, one for the refusal; the refused tries write nothing.
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Auth Fail")),
              (QStringList{QStringLiteral("Auth Fail: admin From 10.0.0.1"),
                           QStringLiteral("Auth Fail: admin From 10.0.0.1: 5 failed logins within a minute, logins from "
                                          "this address refused for 60 s")}));
    EXPECT_TRUE(f.engine.log.filter(QStringLiteral("Login: admin From 10.0.0.1")).isEmpty());

    f.engine.fakeClock.advanceMs(30000);
    EXPECT_TRUE(from(kAdmin, "10.0.0.1:1004").contains("Retry-After: 30\r\n"));
    f.engine.fakeClock.advanceMs(30000);
    EXPECT_TRUE(isMainPage(from(kAdmin, "10.0.0.1:1005")));

    // Failures spread wider than a minute never add up to a refusal.
    f.engine.log.clear();
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(from(kWrong, "10.0.0.3:1000").startsWith("HTTP/1.0 401")) << i;
        f.engine.fakeClock.advanceMs(15000);
    }
    EXPECT_EQ(f.engine.log.size(), 3) << f.engine.log.join(QLatin1Char('\n')).toStdString();  // one a minute
}

TEST(LoginThrottle, HashesAreCheckedOffTheEventLoopWhileOtherRequestsGoOn)
{
    LaterFixture f;
    f.engine.access.users.push_back({QStringLiteral("hasher"), *hashPassword(QStringLiteral("pässwort")), 2047, 0});
    FakeConnection& right = f.start(get("/", basic("hasher:p\xc3\xa4sswort")), QStringLiteral("10.0.0.5:1"));
    FakeConnection& wrong = f.start(get("/status.json", basic("hasher:nope")), QStringLiteral("10.0.0.6:1"));
    EXPECT_FALSE(right.closed);  // the answer comes from the worker, later
    EXPECT_EQ(f.handler.loginsUnderWay(), 2);
    // Meanwhile a user with a plain password is answered at once.
    EXPECT_TRUE(isMainPage(f.serve(get("/")).sent));

    ASSERT_TRUE(f.waitFor([&] { return right.closed && wrong.closed; }));
    EXPECT_TRUE(isMainPage(right.sent));
    EXPECT_FALSE(right.sentAfterClose);
    EXPECT_TRUE(wrong.sent.startsWith("HTTP/1.0 401"));
    EXPECT_EQ(f.handler.loginsUnderWay(), 0);
    QStringList entries = f.engine.log.filter(QStringLiteral("hasher"));
    entries.sort();  // two workers: either may finish first
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Auth Fail: hasher From 10.0.0.6"), QStringLiteral("Login: hasher From 10.0.0.5")}));

    // One address has a few checks under way at most; the rest are refused, not queued.
    std::vector<FakeConnection*> flood;
    for (int i = 0; i < 10; ++i)
        flood.push_back(&f.start(get("/", basic("hasher:nope")), QStringLiteral("10.0.0.7:1")));
    EXPECT_EQ(f.handler.loginsUnderWay(), LoginThrottle::kChecksUnderWay);
    for (size_t i = LoginThrottle::kChecksUnderWay; i < flood.size(); ++i)
        EXPECT_TRUE(flood[i]->sent.startsWith("HTTP/1.0 429")) << i;
    ASSERT_TRUE(f.waitFor([&] { return f.handler.loginsUnderWay() == 0; }));
}

TEST(LoginThrottle, ACheckStillRunningWhenTheHandlerGoesAnswersNobody)
{
    FakeConnection c;
    {
        LaterFixture f;
        f.engine.access.users.push_back({QStringLiteral("hasher"), *hashPassword(QStringLiteral("x")), 2047, 0});
        f.handler.handleRequest(c, get("/", basic("hasher:x")));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.sent.isEmpty());
}

TEST(StatusJson, PollsAreAnsweredWithoutAnEntryAndInDisableModeAfterTheLogin)
{
    HandlerFixture f;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(f.serve(get("/status.json")).sent.startsWith("HTTP/1.0 200 OK\r\n")) << i;
    EXPECT_TRUE(f.engine.log.isEmpty()) << f.engine.log.join(QLatin1Char('\n')).toStdString();
    // Page views still log their login.
    f.serve(get("/"));
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Login")), QStringList{QStringLiteral("Login: admin From 127.0.0.1")});

    f.engine.disabledOn = true;
    EXPECT_TRUE(f.serve(get("/status.json", "")).sent.startsWith("HTTP/1.0 401"));
    const QByteArray reply = f.serve(get("/status.json")).sent;
    EXPECT_TRUE(reply.contains("\r\nContent-Type: application/json\r\n")) << reply.toStdString();
    EXPECT_EQ(statusOf(reply).value(QStringLiteral("disabled")), QJsonValue(true));
    EXPECT_TRUE(f.serve(get("/")).sent.contains("Tallowick has been Disabled by Admin"));
}

TEST(StatusJson, NullWhereNothingIsKnown)
{
    HandlerFixture f;
    const auto status = [&] { return statusOf(f.serve(get("/status.json")).sent); };
    f.engine.facts.players = QStringLiteral("0/0");
    f.engine.facts.maxClients = QStringLiteral("MaxClients N/A");
    QJsonObject s = status();
    for (const char* field : {"players", "playerLimit", "maxClients", "map", "uptimeSeconds"})
        EXPECT_TRUE(s.value(QLatin1String(field)).isNull()) << field;
    EXPECT_TRUE(s.value(QStringLiteral("query")).toObject().value(QStringLiteral("host")).isNull());
    EXPECT_TRUE(s.value(QStringLiteral("query")).toObject().value(QStringLiteral("port")).isNull());

    f.engine.facts.replyCount = 1;
    f.engine.facts.players = QStringLiteral("0/16");
    f.engine.facts.maxClients = QStringLiteral("MaxClients 16");
    f.engine.facts.map = QStringLiteral("q3dm17");
    f.engine.facts.uptimeSeconds = 0;
    s = status();
    EXPECT_EQ(s.value(QStringLiteral("players")), QJsonValue(0));
    EXPECT_EQ(s.value(QStringLiteral("playerLimit")), QJsonValue(16));
    EXPECT_EQ(s.value(QStringLiteral("maxClients")), QJsonValue(16));
    EXPECT_EQ(s.value(QStringLiteral("map")), QJsonValue(QStringLiteral("q3dm17")));
    EXPECT_EQ(s.value(QStringLiteral("uptimeSeconds")), QJsonValue(0));

    // A reply without a limit, and a server that has gone: no counts anyone saw.
    f.engine.facts.players = QStringLiteral("3/0");
    EXPECT_TRUE(status().value(QStringLiteral("playerLimit")).isNull());
    f.engine.running = false;
    EXPECT_TRUE(status().value(QStringLiteral("players")).isNull());
}

TEST(StatusJson, StatusIsAWordBesideItsLabelAndTheLimitANumber)
{
    HandlerFixture f;
    const struct {
        bool disabled, launching, running;
        const char* label;
        const char* word;
    } cases[] = {
        {false, false, true, "Program Running.(4242)", "running"},
        {false, false, false, "Program Stopped", "stopped"},
        {false, false, false, "Loop Crashing", "stopped"},
        {false, true, false, "Program Starting", "starting"},
        {false, false, true, "Program Starting", "starting"},  // a remote host has not named its pid yet
        {true, false, true, "Program Running.(4242)", "disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        f.engine.disabledOn = c.disabled;
        f.engine.launchingOn = c.launching;
        f.engine.running = c.running;
        f.engine.status = QLatin1String(c.label);
        const QJsonObject s = statusOf(f.serve(get("/status.json")).sent);
        EXPECT_EQ(s.value(QStringLiteral("status")), QJsonValue(QLatin1String(c.word)));
        EXPECT_EQ(s.value(QStringLiteral("statusText")), QJsonValue(QLatin1String(c.label)));
        EXPECT_TRUE(s.value(QStringLiteral("pid")).isDouble());
    }

    f.engine.disabledOn = false;
    const struct {
        const char* label;
        QJsonValue want;
    } limits[] = {
        {"MaxClients 24", QJsonValue(24)}, {"MaxClients N/A", QJsonValue()}, {"MaxClients 0", QJsonValue()},
        {"", QJsonValue()},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.label);
        f.engine.facts.maxClients = QLatin1String(l.label);
        EXPECT_EQ(statusOf(f.serve(get("/status.json")).sent).value(QStringLiteral("maxClients")), l.want);
    }
}

TEST(StatusJson, MapFromEachCommandLineForm)
{
    const struct {
        const char* typed;
        const char* launched;
        const char* map;
    } cases[] = {
        {"", "/srv/q3/ioq3ded +map q3dm17 -console", "q3dm17"},
        {"", "/srv/q3/ioq3ded +set dedicated 1 +MAP q3dm6", "q3dm6"},
        {"", "/srv/hlds/hlds_run -game cstrike map de_dust2 +maxplayers 16", "de_dust2"},
        {"", "srv +map \"my map\" -console", "my map"},
        {"srv +map *TKMAP=dm1* -console", "srv +map dm1 -console", "dm1"},
        {"srv *TKAUTOMAP=dm2* +map *TKMAP=dm1*", "srv dm2 +map dm1", "dm2"},
        {"srv +map *TKMAP=dm3* -console", "", "dm3"},
        {"srv +map q3dm1 -console", "", "q3dm1"},  // before any launch
        // No map word, or one without its map: nothing rather than the next option or the program.
        {"", "/srv/q3/ioq3ded +set sv_hostname x -console", ""},
        {"", "/srv/q3/ioq3ded +map -console", ""},
        {"", "/srv/q3/ioq3ded +map", ""},
        {"", "/usr/games/map +set x 1", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " | " + c.launched);
        EXPECT_EQ(mapOfCommandLine(QString::fromUtf8(c.typed), QString::fromUtf8(c.launched)), QString::fromUtf8(c.map));
    }
}
