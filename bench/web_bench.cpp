// wrk against the web control on the event loop, with a 100 ms timer standing for the watchdog:
// requests per second, wrk's latency percentiles, and how late the timer fired meanwhile.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include "supervisor/web/web_control.h"
#include "tests/supervisor/web/fake_web_engine.h"

namespace {

constexpr int kTickMs = 100;

quint16 freePort()
{
    for (quint16 port = 24000; port < 32000; port += 13) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

struct Lateness {
    std::vector<qint64> samples;
    qint64 percentile(double p) const
    {
        if (samples.empty())
            return 0;
        std::vector<qint64> s = samples;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, static_cast<size_t>(p * static_cast<double>(s.size())))];
    }
};

/// Runs wrk to its end with the event loop turning; the timer's lateness in ms per tick.
Lateness runWrk(const QStringList& args, QByteArray& output)
{
    Lateness late;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    qint64 due = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        late.samples.push_back(std::max<qint64>(0, now - due));
        due = now + kTickMs;
    });
    QProcess wrk;
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    due = kTickMs;
    tick.start(kTickMs);
    wrk.start(QStringLiteral("wrk"), args);
    if (!wrk.waitForStarted(5000)) {
        output = "wrk did not start (apt-get install wrk)\n";
        return late;
    }
    loop.exec();
    output = wrk.readAllStandardOutput();
    return late;
}

/// About 50 KB: 50 condition blocks (every other one shown) holding 200 page keywords in all.
QByteArray benchTemplate()
{
    const char* const keywords[] = {"*TKPORT*", "*TKTIME*", "*TKFULLCOMMAND*", "*TKCFGCHECKSERVER*"};
    QByteArray page = "<html><head><title>Bench</title></head><body>\r\n";
    for (int block = 0; block < 50; ++block) {
        page += block % 2 == 0 ? "<TKSECFL16>" : "<TK-R-SECFL16>";
        for (int k = 0; k < 4; ++k) {
            page += "<p>";
            page += QByteArray(240, 'x');
            page += ' ';
            page += keywords[k];
            page += "</p>\r\n";
        }
        page += "</TK>\r\n";
    }
    return page + "</body></html>\r\n";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString duration = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("5s");
    FakeWebEngine engine;
    engine.access.ip = QStringLiteral("127.0.0.1");
    engine.access.port = static_cast<qint16>(freePort());
    QFile busy(engine.instance.path() + QStringLiteral("/templatebusy.html"));
    busy.open(QIODevice::WriteOnly);
    busy.write("<html><head><meta http-equiv=\"refresh\" content=\"3;url=/\"><title>Busy</title></head>\r\n"
               "<body><p>Working on it.</p></body></html>\r\n");
    busy.close();
    WebControl web(engine);
    web.server().startWebServer();
    if (!web.server().listening()) {
        std::fprintf(stderr, "web_bench: %s\n", qPrintable(web.server().lastError()));
        return 1;
    }

    // "/" is the built-in main page; "/rotate" answers with the busy page read from its template;
    // then "/" once more, from a page template of about 50 KB.
    for (const char* path : {"/", "/rotate", "template"}) {
        if (QLatin1String(path) == QLatin1String("template")) {
            QFile page(engine.instance.path() + QStringLiteral("/template.html"));
            page.open(QIODevice::WriteOnly);
            const QByteArray text = benchTemplate();
            page.write(text);
            std::printf("template: %lld bytes, 200 keywords, 50 condition blocks\n", static_cast<long long>(text.size()));
        }
        const char* url = QLatin1String(path) == QLatin1String("template") ? "/" : path;
        for (int connections : {1, 10, 50}) {
            engine.log.clear();
            engine.calls.clear();
            engine.closedAtCall.clear();
            const QStringList args{QStringLiteral("-t%1").arg(std::min(connections, 4)),
                                   QStringLiteral("-c%1").arg(connections), QStringLiteral("-d") + duration,
                                   QStringLiteral("--latency"), QStringLiteral("-H"),
                                   QStringLiteral("Authorization: Basic YWRtaW46c2VjcmV0"),
                                   QStringLiteral("http://127.0.0.1:%1%2").arg(engine.access.port).arg(QLatin1String(url))};
            QByteArray out;
            const Lateness late = runWrk(args, out);
            std::printf("=== %s, %d connection(s)\n%s", path, connections, out.constData());
            std::printf("timer lateness (ms, %d ms ticks, %zu ticks): p50 %lld  p99 %lld  max %lld\n\n", kTickMs,
                        late.samples.size(), static_cast<long long>(late.percentile(0.5)),
                        static_cast<long long>(late.percentile(0.99)), static_cast<long long>(late.percentile(1.0)));
            std::fflush(stdout);
        }
    }
    // The monitoring replies at 16 connections, against /status.json: the status page with an
    // hour of player counts and a full log, and a scrape; each should cost at most twice a poll.
    QFile::remove(engine.instance.path() + QStringLiteral("/template.html"));
    engine.facts.players = QStringLiteral("11/16");
    engine.facts.replyCount = 9;
    engine.facts.map = QStringLiteral("de_dust");
    engine.monitors.restarts.count(RestartCause::Crash);
    engine.monitors.restarts.count(RestartCause::Freeze);
    const qint64 now = engine.clock().now().toMSecsSinceEpoch();
    for (qint64 t = now - 3'600'000; t <= now; t += 10'000)
        engine.samples.push_back({t, static_cast<int>(t / 10'000 % 17)});
    for (int i = 0; i < 20; ++i)
        engine.pageLog << QStringLiteral("01-02-2027 10:00:%1 Login: admin From 127.0.0.1").arg(i, 2, 10, QLatin1Char('0'));
    double rates[3] = {0, 0, 0};
    const char* monitorPaths[] = {"/status.json", "/metrics", "/status"};
    for (int i = 0; i < 3; ++i) {
        engine.log.clear();
        const QStringList args{QStringLiteral("-t4"), QStringLiteral("-c16"), QStringLiteral("-d") + duration,
                               QStringLiteral("--latency"), QStringLiteral("-H"),
                               QStringLiteral("Authorization: Basic YWRtaW46c2VjcmV0"),
                               QStringLiteral("http://127.0.0.1:%1%2").arg(engine.access.port).arg(QLatin1String(monitorPaths[i]))};
        QByteArray out;
        runWrk(args, out);
        const qsizetype at = out.indexOf("Requests/sec:");
        rates[i] = at < 0 ? 0 : out.mid(at + 13).trimmed().split('\n').first().toDouble();
        std::printf("=== %s, 16 connections\n%s", monitorPaths[i], out.constData());
    }
    for (int i = 1; i < 3; ++i) {
        if (rates[i] > 0)
            std::printf("%s costs %.2f times /status.json per request (16 connections)\n", monitorPaths[i], rates[0] / rates[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
    web.server().stopWebServer();
    return 0;
}
