// The status page: its values, its chart, the buttons a user's level allows, and its route.
#include "supervisor/web/status_page.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "fake_web_engine.h"
#include "supervisor/state/player_history.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/request_handler.h"
#include "tests/qt_printers.h"

namespace {

constexpr qint64 kNow = 1'800'000'000'000;
constexpr qint64 kMinute = 60'000;

QString resolveNothing(const QString&)
{
    return QStringLiteral("255.255.255.255");
}

QByteArray get(const QByteArray& path, const QByteArray& credentials, const QByteArray& more = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + credentials.toBase64() + "\r\n" + more
           + "\r\n";
}

struct StatusFixture : ::testing::Test {
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, resolveNothing};

    void SetUp() override { engine.access.users.push_back({QStringLiteral("viewer"), QStringLiteral("pw"), 0, 0}); }

    QByteArray serve(const QByteArray& request)
    {
        FakeConnection c;
        handler.handleRequest(c, request);
        handler.runPendingCommand();
        return c.sent;
    }
    void writeTemplate(const QByteArray& text)
    {
        QFile f(engine.instance.path() + QStringLiteral("/template.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString page(int user = 0) { return statusPage(engine, PageUser{user, QStringLiteral("127.0.0.1"), QString()}, QString()); }
};

/// The number of subpaths ("M") in the chart's paths with the given stroke width.
int runs(const QString& chart, const char* strokeWidth)
{
    const QRegularExpression path(QStringLiteral("<path d=\"([^\"]*)\" [^>]*stroke-width=\"") + QLatin1String(strokeWidth));
    const QRegularExpressionMatch m = path.match(chart);
    return m.hasMatch() ? static_cast<int>(m.captured(1).count(QLatin1Char('M'))) : 0;
}

}  // namespace

TEST(PlayerHistory, KeepsOneSamplePerStepForAnHour)
{
    PlayerHistory h;
    // Replies every 2 s for two hours: the first of each 10 s step stays, with the step's last count.
    for (qint64 t = 0; t <= 2 * 60 * kMinute; t += 2000)
        h.record(kNow + t, static_cast<int>(t / 2000 % 7));
    const std::vector<PlayerSample> hour = h.lastHour(kNow + 2 * 60 * kMinute);
    EXPECT_LE(h.size(), 362u);
    ASSERT_EQ(hour.size(), 361u);
    EXPECT_EQ(hour.front().atMs, kNow + 60 * kMinute);
    EXPECT_EQ(hour.back().atMs, kNow + 2 * 60 * kMinute);
    EXPECT_EQ(hour[1].atMs - hour[0].atMs, PlayerHistory::kStepMs);
    EXPECT_EQ(hour[0].players, static_cast<int>((60 * kMinute + 8000) / 2000 % 7));
}

TEST(PlayerHistory, ForgetsSamplesAfterTheClockWasSetBack)
{
    PlayerHistory h;
    h.record(kNow, 4);
    h.record(kNow + 30 * kMinute, 5);
    h.record(kNow + 10 * kMinute, 6);  // the clock went back twenty minutes
    const std::vector<PlayerSample> hour = h.lastHour(kNow + 10 * kMinute);
    ASSERT_EQ(hour.size(), 2u);
    EXPECT_EQ(hour.back().players, 6);
}

TEST(PlayersChart, BreaksTheLineWhereRepliesStopped)
{
    const struct {
        const char* name;
        std::vector<PlayerSample> samples;
        int lines;
        int dots;
    } cases[] = {
        {"one run", {{kNow - 3 * kMinute, 1}, {kNow - 2 * kMinute, 2}, {kNow - kMinute, 3}}, 1, 0},
        {"a gap of ten minutes", {{kNow - 30 * kMinute, 1}, {kNow - 29 * kMinute, 2}, {kNow - 19 * kMinute, 3}, {kNow - 18 * kMinute, 3}}, 2, 0},
        {"a lone reply after the gap", {{kNow - 30 * kMinute, 1}, {kNow - 29 * kMinute, 2}, {kNow - kMinute, 3}}, 1, 1},
        {"nothing", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chart = playersChart(c.samples, kNow, 16, 2 * kMinute);
        EXPECT_EQ(runs(chart, "2.5"), c.lines) << chart.toStdString();
        EXPECT_EQ(runs(chart, "7"), c.dots) << chart.toStdString();
        EXPECT_EQ(chart.contains(QLatin1String("No query replies in the last hour")), c.samples.empty());
    }
}

TEST(PlayersChart, ScalesToTheLimitOrToMorePlayers)
{
    // 8 of 16 players is the middle line; 20 players over a limit of 16 raise the top to 20.
    const QString half = playersChart({{kNow - kMinute, 8}, {kNow, 8}}, kNow, 16, kMinute);
    EXPECT_TRUE(half.contains(QLatin1String("<span>16</span><span>8</span><span>0</span>"))) << half.toStdString();
    EXPECT_TRUE(half.contains(QLatin1String("M3540 1000V500H3600V1000"))) << half.toStdString();
    EXPECT_TRUE(half.contains(QLatin1String("stroke-dasharray"))) << half.toStdString();
    const QString over = playersChart({{kNow - kMinute, 20}, {kNow, 20}}, kNow, 16, kMinute);
    EXPECT_TRUE(over.contains(QLatin1String("<span>20</span><span>10</span>"))) << over.toStdString();
    EXPECT_FALSE(playersChart({{kNow, 3}}, kNow, 0, kMinute).contains(QLatin1String("stroke-dasharray")));
}

TEST(UptimeText, ReadsInTheTwoLargestUnits)
{
    const struct { qint64 seconds; const char* text; } cases[] = {
        {-1, "\u2014"}, {0, "0 min 00 s"}, {187, "3 min 07 s"}, {7500, "2 h 05 min"}, {349200, "4 d 01 h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(uptimeText(c.seconds), QString::fromUtf8(c.text));
    }
}

TEST_F(StatusFixture, ShowsTheStateAndEscapesWhatTheServerAndTheLogSay)
{
    engine.facts.players = QStringLiteral("3/12");
    engine.facts.replyCount = 4;
    engine.facts.map = QStringLiteral("<b>dust</b>");
    engine.facts.uptimeSeconds = 187;
    engine.facts.restarts = 5;
    engine.facts.restartsToday = 2;
    engine.monitors.restarts.count(RestartCause::Freeze);
    for (int i = 0; i < 4; ++i)
        engine.monitors.restarts.count(RestartCause::Crash);
    engine.pageLog = {QStringLiteral("01-02-2027 10:00:01 Started zelt +map <script>x</script>"), QStringLiteral("older")};
    const QString p = page();
    for (const char* piece : {"<meta charset=\"utf-8\">", "name=\"viewport\"", "<noscript><meta http-equiv=\"refresh\"",
                              "<span id=\"players\">3</span> / <span id=\"limit\">12</span>", "&lt;b&gt;dust&lt;/b&gt;",
                              "<span id=\"uptime\">3 min 07 s</span>", "<span id=\"today\">2</span>", "<span id=\"total\">5</span>",
                              "<li><span>crash</span><b>4</b></li><li><span>freeze</span><b>1</b></li></ul>",
                              "<li>01-02-2027 10:00:01 Started zelt +map &lt;script&gt;x&lt;/script&gt;</li><li>older</li>",
                              "class=\"card state ok\""}) {
        EXPECT_TRUE(p.contains(QString::fromUtf8(piece))) << piece;
    }
    EXPECT_FALSE(p.contains(QLatin1String("<script>x")));
    EXPECT_FALSE(p.contains(QLatin1String("query</span>")));  // a cause that never happened
}

TEST_F(StatusFixture, CountsBeforeTheFirstReplyAndAfterTheServerEndedAreDashes)
{
    engine.facts.players = QStringLiteral("0/0");
    engine.facts.replyCount = 0;
    EXPECT_TRUE(page().contains(QString::fromUtf8("<span id=\"players\">\u2014</span>")));
    engine.facts.players = QStringLiteral("7/16");
    engine.facts.replyCount = 3;
    engine.running = false;
    engine.status = QStringLiteral("Program Stopped");
    const QString p = page();
    EXPECT_TRUE(p.contains(QString::fromUtf8("<span id=\"players\">\u2014</span>"))) << p.toStdString();
    EXPECT_TRUE(p.contains(QLatin1String("class=\"card state off\"")));
    engine.status = QStringLiteral("Loop Crashing");
    EXPECT_TRUE(page().contains(QLatin1String("class=\"card state warn\"")));
}

TEST_F(StatusFixture, OffersTheCommandsTheUsersMainPageOffers)
{
    // The template shows Stop and Restart only to a user with the save bit; Start to all.
    writeTemplate("<html><body><a href=\"/start\">Start</a><TKSECFL1024><a href=\"/stop\">Stop</a>"
                  "<a href=\"/restart\">Restart</a></TK></body></html>\r\n");
    const struct { int user; const char* credentials; bool stop; } cases[] = {{0, "admin:secret", true}, {1, "viewer:pw", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credentials);
        engine.running = true;
        const QString p = page(c.user);
        EXPECT_TRUE(p.contains(QLatin1String("id=\"b-start\" href=\"/start\" hidden>"))) << p.toStdString();  // the server runs
        EXPECT_EQ(p.contains(QLatin1String("id=\"b-stop\" href=\"/stop\">")), c.stop) << p.toStdString();
        EXPECT_EQ(p.contains(QLatin1String("id=\"b-restart\"")), c.stop) << p.toStdString();
        // What the page leaves out, the handler refuses.
        EXPECT_EQ(serve(get("/stop", c.credentials)).startsWith("HTTP/1.0 403"), !c.stop);
    }
}

TEST_F(StatusFixture, IsServedAfterTheLoginAndItsPollsLogNoLogin)
{
    const QByteArray reply = serve(get("/status", "admin:secret"));
    EXPECT_TRUE(reply.startsWith("HTTP/1.0 200 OK\r\n")) << reply.toStdString();
    EXPECT_TRUE(reply.contains("Tallowick status</title>")) << reply.toStdString();
    EXPECT_EQ(engine.log.filter(QStringLiteral("Login: admin")).size(), 1) << engine.log.join(QLatin1Char('|')).toStdString();
    serve(get("/status", "admin:secret", "X-Status-Poll: 1\r\n"));
    EXPECT_EQ(engine.log.filter(QStringLiteral("Login: admin")).size(), 1) << engine.log.join(QLatin1Char('|')).toStdString();

    EXPECT_TRUE(serve(get("/status", "admin:wrong")).startsWith("HTTP/1.0 401")) ;
    // /status.html and a query are not the page; a launch under way gets the busy page.
    EXPECT_FALSE(serve(get("/status.html", "admin:secret")).contains("Tallowick status</title>"));
    engine.launchingOn = true;
    const QByteArray busy = serve(get("/status", "admin:secret"));
    EXPECT_TRUE(busy.contains("<title>Tallowick is BUSY</title>")) << busy.toStdString();
    EXPECT_FALSE(busy.contains("Tallowick status</title>"));
}
