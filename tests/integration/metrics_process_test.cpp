// /metrics scraped by a real Prometheus from two supervisors, and tkcontrol --metrics.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

QByteArray run(const QString& program, const QStringList& args, int* status = nullptr, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    p.waitForFinished(60000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAll();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

/// The guide's alert rules, as a reader copies them.
QByteArray guideRules()
{
    QFile f(QStringLiteral(TALLOWICK_DOCS_DIR "/monitoring.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpression block(QStringLiteral("```yaml\n(groups:.*?)```"), QRegularExpression::DotMatchesEverythingOption);
    return block.match(text).captured(1).toUtf8();
}

/// One value of an instant query through Prometheus' HTTP API; empty when there is none.
QString queryValue(quint16 port, const QString& expr)
{
    const QByteArray out = run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("10"),
                                                        QStringLiteral("--data-urlencode"), QStringLiteral("query=") + expr,
                                                        QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port)});
    const QJsonArray result = QJsonDocument::fromJson(out).object().value(QStringLiteral("data")).toObject()
                                  .value(QStringLiteral("result")).toArray();
    if (result.isEmpty())
        return {};
    return result.at(0).toObject().value(QStringLiteral("value")).toArray().at(1).toString();
}

}  // namespace

TEST(MetricsProcess, PrometheusScrapesTwoSupervisorsAndSeesACrash)
{
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (prometheus.isEmpty() || promtool.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus)";

    IsolatedHost host;
    const quint16 webPorts[] = {freePort(), freePort()};
    const QString names[] = {QStringLiteral("alpha"), QStringLiteral("beta")};
    std::vector<std::unique_ptr<SupervisorProcess>> supervisors;
    ServerCleanup cleanup;
    for (int i = 0; i < 2; ++i) {
        const QString folder = host.makeInstance(names[i]);
        writeFile(folder + QStringLiteral("/wwwconfig.cfg"),
                  "PORT " + QByteArray::number(webPorts[i]) + "\r\nUSER admin secret 2047\r\nALLOW 127.0.0.1 ::1\r\nRUN "
                      + QFile::encodeName(binDir()) + "/zelt -game web\r\n");
        supervisors.push_back(std::make_unique<SupervisorProcess>(folder, host.env));
        supervisors.back()->start({QStringLiteral("--headless")});
    }
    qint64 firstServer = 0;
    ASSERT_TRUE(waitFor([&] { return (firstServer = serverPidFrom(host.root.path() + QStringLiteral("/alpha"))) > 0; }, 20000))
        << supervisors[0]->output().constData();
    cleanup.add(firstServer);
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(host.root.path() + QStringLiteral("/beta")) > 0; }, 20000));

    // The guide's rules, checked by promtool and loaded by the Prometheus that scrapes.
    const QString rules = host.root.path() + QStringLiteral("/tallowick-rules.yml");
    const QByteArray ruleText = guideRules();
    ASSERT_FALSE(ruleText.isEmpty());
    writeFile(rules, ruleText);
    int status = -1;
    const QByteArray checked = run(promtool, {QStringLiteral("check"), QStringLiteral("rules"), rules}, &status);
    EXPECT_EQ(status, 0) << checked.constData();

    const quint16 promPort = freePort();
    const QString config = host.root.path() + QStringLiteral("/prometheus.yml");
    writeFile(config, "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nrule_files:\n  - " + QFile::encodeName(rules)
                          + "\nscrape_configs:\n  - job_name: tallowick\n    honor_labels: true\n    static_configs:\n"
                            "      - targets: ['127.0.0.1:" + QByteArray::number(webPorts[0]) + "', '127.0.0.1:"
                          + QByteArray::number(webPorts[1]) + "']\n");
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {QStringLiteral("--config.file=") + config,
                              QStringLiteral("--storage.tsdb.path=") + host.root.path() + QStringLiteral("/tsdb"),
                              QStringLiteral("--web.listen-address=127.0.0.1:") + QString::number(promPort)});
    ASSERT_TRUE(server.waitForStarted(10000));
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            if (p.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                if (!p.waitForFinished(20000))
                    p.kill(), p.waitForFinished(5000);
            }
        }
    } stop{server};

    const auto value = [&](const QString& expr) { return queryValue(promPort, expr); };
    ASSERT_TRUE(waitFor([&] { return value(QStringLiteral("sum(tallowick_server_running)")) == QLatin1String("2"); }, 60000))
        << server.readAll().constData();
    const QString crashes = QStringLiteral("tallowick_server_restarts_total{instance=\"alpha\",cause=\"crash\"}");
    ASSERT_EQ(value(crashes), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("tallowick_up{instance=\"beta\"}")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("count(tallowick_build_info)")), QStringLiteral("2"));

    // A crash: the server killed from outside, as the kernel's OOM killer would.
    ASSERT_EQ(::kill(static_cast<pid_t>(firstServer), SIGKILL), 0);
    EXPECT_TRUE(waitFor([&] { return value(crashes) == QLatin1String("1"); }, 60000)) << supervisors[0]->output().constData();
    EXPECT_TRUE(waitFor([&] { return value(QStringLiteral("tallowick_server_running{instance=\"alpha\"}")) == QLatin1String("1"); }, 30000));
    cleanup.add(serverPidFrom(host.root.path() + QStringLiteral("/alpha")));
    EXPECT_EQ(value(QStringLiteral("tallowick_server_restarts_total{instance=\"beta\",cause=\"crash\"}")), QStringLiteral("0"));
    // The players as the server's status replies give them; NaN while it gives none.
    const QString players = value(QStringLiteral("tallowick_players{instance=\"beta\"}"));
    EXPECT_TRUE(players == QLatin1String("NaN") || players == QLatin1String("0")) << players.toStdString();

    // The same families from the instances' records, which Prometheus' own tool accepts.
    QByteArray text;
    ASSERT_TRUE(waitFor([&] {
        text = run(binDir() + QStringLiteral("/tkcontrol"), {QStringLiteral("--home"), host.root.path(), QStringLiteral("--metrics")});
        return text.contains("tallowick_server_restarts_total{instance=\"alpha\",cause=\"crash\"} 1\n");
    }, 40000)) << text.constData();
    EXPECT_TRUE(text.contains("tallowick_up{instance=\"beta\"} 1\n")) << text.constData();
    const QByteArray lint = run(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, &status, text);
    EXPECT_EQ(status, 0) << lint.constData();

    for (auto& s : supervisors)
        EXPECT_TRUE(s->stopWith(SIGTERM));
    // A supervisor that is gone is down, whatever its last record says.
    text = run(binDir() + QStringLiteral("/tkcontrol"), {QStringLiteral("--home"), host.root.path(), QStringLiteral("--metrics")});
    EXPECT_TRUE(text.contains("tallowick_up{instance=\"alpha\"} 0\n")) << text.constData();
}
