// /metrics: the exposition text, who may read it, and the ALLOW list of wwwconfig.cfg.
#include "supervisor/web/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDateTime>
#include <QFile>

#include "fake_web_engine.h"
#include "platform/log_sink.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/metrics_reply.h"
#include "supervisor/web/request_handler.h"

namespace {

const QByteArray kAdmin = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";  // admin:secret

QByteArray get(const QByteArray& path, const QByteArray& headers = kAdmin)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

struct CountingEngine : FakeWebEngine {
    void countWebRestart() override { record(QStringLiteral("count-web")); }
    MonitorCounts monitorCounts() const override { return counts; }
    MonitorCounts counts;
};

struct Fixture {
    CountingEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, [](const QString&) { return QStringLiteral("255.255.255.255"); }};

    QByteArray serve(const QByteArray& request, const QString& peer = QStringLiteral("127.0.0.1:40000"))
    {
        FakeConnection c(peer);
        handler.handleRequest(c, request);
        handler.runPendingCommand();
        return c.sent;
    }
};

QStringList samples(const QByteArray& text, const QString& family)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n')))
        if (line.startsWith(family + QLatin1Char('{')))
            out << line;
    return out;
}

}  // namespace

TEST(MetricsText, EveryFamilyOnceWithItsSamplesTogether)
{
    InstanceMetrics a;
    a.instance = QStringLiteral("oa1");
    a.serverRunning = true;
    a.restarts.count(RestartCause::Crash);
    a.restarts.count(RestartCause::Crash);
    a.restarts.count(RestartCause::Web);
    a.uptimeSeconds = 42;
    a.players = 3;
    a.playerLimit = 16;
    a.lastQuerySuccessSeconds = 1798771200.5;
    a.queryRttSeconds = 0.004;
    a.mailSent = 1;
    a.version = QStringLiteral("0.95b");
    InstanceMetrics down;
    down.instance = QStringLiteral("gone");
    down.up = false;
    down.serverRunning = true;  // a stale record: a supervisor that is gone supervises nothing
    down.version = QStringLiteral("0.95b");
    const QByteArray text = metricsText({a, down});

    const QStringList families{"tallowick_up", "tallowick_server_running", "tallowick_server_restarts_total",
                               "tallowick_server_uptime_seconds", "tallowick_players", "tallowick_player_limit",
                               "tallowick_query_last_success_timestamp_seconds", "tallowick_query_rtt_seconds",
                               "tallowick_mail_notices_total", "tallowick_loop_crash_disabled", "tallowick_build_info"};
    for (const QString& f : families) {
        EXPECT_EQ(text.count("# TYPE " + f.toUtf8() + ' '), 1) << f.toStdString();
        EXPECT_EQ(text.count("# HELP " + f.toUtf8() + ' '), 1) << f.toStdString();
    }
    // A family's samples follow its TYPE line before the next family begins.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("# TYPE ")))
            current = line.section(QLatin1Char(' '), 2, 2);
        else if (!line.startsWith(QLatin1Char('#')))
            EXPECT_EQ(line.section(QLatin1Char('{'), 0, 0), current) << line.toStdString();
    }

    EXPECT_EQ(samples(text, QStringLiteral("tallowick_up")),
              (QStringList{"tallowick_up{instance=\"oa1\"} 1", "tallowick_up{instance=\"gone\"} 0"}));
    EXPECT_EQ(samples(text, QStringLiteral("tallowick_server_running")),
              (QStringList{"tallowick_server_running{instance=\"oa1\"} 1", "tallowick_server_running{instance=\"gone\"} 0"}));
    EXPECT_EQ(samples(text, QStringLiteral("tallowick_server_restarts_total")),
              (QStringList{"tallowick_server_restarts_total{instance=\"oa1\",cause=\"crash\"} 2",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"freeze\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"dialog\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"query\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"rule\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"forced\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"schedule\"} 0",
                           "tallowick_server_restarts_total{instance=\"oa1\",cause=\"web\"} 1"}));
    EXPECT_TRUE(text.contains("\ntallowick_players{instance=\"oa1\"} 3\n"));
    EXPECT_TRUE(text.contains("\ntallowick_query_last_success_timestamp_seconds{instance=\"oa1\"} 1798771200.5\n"));
    EXPECT_TRUE(text.contains("\ntallowick_query_rtt_seconds{instance=\"oa1\"} 0.004\n"));
    EXPECT_TRUE(text.contains("\ntallowick_mail_notices_total{instance=\"oa1\",result=\"failed\"} 0\n"));
    EXPECT_TRUE(text.contains("\ntallowick_build_info{instance=\"gone\",version=\"0.95b\"} 1\n"));
    // Of a supervisor that is gone, nothing but that it is gone.
    EXPECT_TRUE(samples(text, QStringLiteral("tallowick_players")).filter(QStringLiteral("gone")).isEmpty());
}

TEST(MetricsText, UnknownCountsAreNaNAndNamesAreEscaped)
{
    InstanceMetrics m;
    m.instance = QStringLiteral("a\"b\\c\nd");
    const QByteArray text = metricsText({m});
    EXPECT_TRUE(text.contains("\ntallowick_players{instance=\"a\\\"b\\\\c\\nd\"} NaN\n")) << text.constData();
    EXPECT_TRUE(text.contains("\ntallowick_player_limit{instance=\"a\\\"b\\\\c\\nd\"} NaN\n"));
    EXPECT_TRUE(text.contains("\ntallowick_query_rtt_seconds{instance=\"a\\\"b\\\\c\\nd\"} NaN\n"));
    EXPECT_TRUE(text.contains("\ntallowick_query_last_success_timestamp_seconds{instance=\"a\\\"b\\\\c\\nd\"} 0\n"));
    EXPECT_EQ(text.count('\n'), text.count("\n#") + text.count("\ntallowick_") + 1);  // no raw line break in a name
}

TEST(MetricsText, TheRecordReadsBackAsItWasWritten)
{
    InstanceMetrics m;
    m.serverRunning = true;
    m.restarts.count(RestartCause::Schedule);
    m.restarts.loopCrashDisabled = true;
    m.serverStartedSeconds = std::floor(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0) - 7;
    m.players = 0;
    m.lastQuerySuccessSeconds = 1798771200.25;
    m.mailFailed = 4;
    m.version = QStringLiteral("0.95b");
    const std::optional<InstanceMetrics> back = parseMetricsRecord(metricsRecord(m));
    ASSERT_TRUE(back);
    // The record holds the launch's time; its reader counts the uptime from it.
    EXPECT_GE(back->uptimeSeconds, 7);
    EXPECT_LE(back->uptimeSeconds, 9);
    m.uptimeSeconds = back->uptimeSeconds;
    EXPECT_EQ(metricsText({*back}), metricsText({m}));
    EXPECT_FALSE(parseMetricsRecord("not json"));
    EXPECT_FALSE(parseMetricsRecord("[1,2]"));
}

TEST(ScraperList, AddressesAndNetworks)
{
    const ScraperList list = parseScraperList(
        {"127.0.0.1", "10.1.0.0/16", "::1", "fd00::/8", "nonsense", "300.1.1.1", "10.0.0.0/33"});
    EXPECT_EQ(list.bad, (QStringList{"nonsense", "300.1.1.1", "10.0.0.0/33"}));
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},   {"127.0.0.2", false},     {"10.1.200.3", true}, {"10.2.0.1", false},
        {"::1", true},         {"::ffff:127.0.0.1", true}, {"fd12::1", true},  {"fe80::1", false},
        {"", false},           {"garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowedScraper(list, QLatin1String(c.address)), c.allowed) << c.address;
    EXPECT_FALSE(allowedScraper(parseScraperList({}), QStringLiteral("127.0.0.1")));
}

TEST(MetricsRequest, LoginOrAllowListAndNothingElseOpens)
{
    Fixture f;
    f.engine.running = true;
    f.engine.facts.replyCount = 2;
    f.engine.facts.players = QStringLiteral("5/24");
    f.engine.facts.uptimeSeconds = 90;
    f.engine.counts.restarts.count(RestartCause::Freeze);

    EXPECT_TRUE(f.serve(get("/metrics", "")).startsWith("HTTP/1.0 401"));
    const QByteArray reply = f.serve(get("/metrics"));
    ASSERT_TRUE(reply.startsWith("HTTP/1.0 200 OK\r\n")) << reply.constData();
    EXPECT_TRUE(reply.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n\r\n# HELP tallowick_up "));
    const QString instance = QFileInfo(f.engine.instanceFolder()).fileName();
    EXPECT_TRUE(reply.contains(("tallowick_players{instance=\"" + instance + "\"} 5\n").toUtf8())) << reply.constData();
    EXPECT_TRUE(reply.contains(("tallowick_player_limit{instance=\"" + instance + "\"} 24\n").toUtf8()));
    EXPECT_TRUE(reply.contains(("tallowick_server_uptime_seconds{instance=\"" + instance + "\"} 90\n").toUtf8()));
    EXPECT_TRUE(reply.contains("cause=\"freeze\"} 1\n"));
    // Scrapes are no logins worth an entry.
    EXPECT_TRUE(f.engine.log.isEmpty()) << f.engine.log.join(QLatin1Char('\n')).toStdString();

    f.engine.access.metricsScrapers = QStringList{"10.9.0.0/16", "bad-entry"};
    EXPECT_TRUE(f.serve(get("/metrics", ""), QStringLiteral("10.9.3.4:5000")).startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(f.serve(get("/metrics", ""), QStringLiteral("10.8.3.4:5000")).startsWith("HTTP/1.0 401"));
    // A scrape config's params ride in the query: still the metrics, not a form.
    EXPECT_TRUE(f.serve(get("/metrics?module=x", ""), QStringLiteral("10.9.3.4:5000")).startsWith("HTTP/1.0 200 OK\r\n"));
    for (const char* path : {"/", "/status.json", "/restart", "/metrics/"})
        EXPECT_TRUE(f.serve(get(path, ""), QStringLiteral("10.9.3.4:5000")).startsWith("HTTP/1.0 401")) << path;
    EXPECT_TRUE(f.engine.calls.isEmpty()) << f.engine.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("ALLOW")),
              QStringList{QStringLiteral("ALLOW entry is no address or network (ignored): bad-entry")});

    // Disable mode keeps a scraper informed, as it keeps a status poll.
    f.engine.disabledOn = true;
    EXPECT_TRUE(f.serve(get("/metrics")).startsWith("HTTP/1.0 200 OK\r\n"));
}

TEST(MetricsRequest, AWebRestartIsCountedBeforeItsStop)
{
    Fixture f;
    f.serve(get("/restart"));
    EXPECT_EQ(f.engine.calls, (QStringList{"count-web", "stop", "start"}));
}

TEST(WwwConfigAllow, EntriesOfEveryLineAddUpAndAReloadStartsOver)
{
    QTemporaryDir dir;
    struct : LogSink {
        void append(const QString& entry) override { entries << entry; }
        QStringList entries;
    } log;
    RecordingErrorReport errors;
    WwwConfig config(log, errors, nullptr);
    config.setInstanceFolder(dir.path());
    const auto write = [&](const QByteArray& text) {
        QFile file(dir.path() + QStringLiteral("/wwwconfig.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    RemoteAccess access;
    write("PORT 8080\r\nALLOW 127.0.0.1 ::1\r\nallow 10.0.0.0/8,192.168.1.7\r\n'ALLOW 1.2.3.4\r\n");
    config.load(access);
    EXPECT_EQ(access.metricsScrapers, (QStringList{"127.0.0.1", "::1", "10.0.0.0/8", "192.168.1.7"}));
    write("PORT 8080\r\n");
    config.load(access);
    EXPECT_TRUE(access.metricsScrapers.isEmpty());
}
