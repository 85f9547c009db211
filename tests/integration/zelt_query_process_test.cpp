// The real supervisor with zelt answering its status query: players and map seen, and zelt's
// freeze, crash and error box each handled as the supervisor handles a real server's.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "platform/linux/x11_desktop.h"
#include "process_fixture.h"
#include "tests/free_port.h"
#include "tests/x11_session.h"

namespace {

/// A headless supervisor with query checks on, its web port open for status.json.
struct QueriedInstance {
    IsolatedHost host;
    QString folder = host.makeInstance(QStringLiteral("query"));
    quint16 webPort = freePort();
    quint16 gamePort = freePort();
    std::unique_ptr<SupervisorProcess> tk;

    /// `zeltArgs` follow the program; "%1" stands for the game port.
    void start(const QByteArray& zeltArgs, std::initializer_list<std::pair<int, const char*>> settings = {})
    {
        writeSettings(folder, settings);
        QFile cfg(folder + QStringLiteral("/wwwconfig.cfg"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("PORT " + QByteArray::number(webPort) + "\r\nUSER admin secret 2047\r\nRUN "
                  + QFile::encodeName(binDir()) + "/zelt " + QByteArray(zeltArgs).replace("%1", QByteArray::number(gamePort))
                  + "\r\n");
        cfg.close();
        tk = std::make_unique<SupervisorProcess>(folder, host.env);
        tk->start({QStringLiteral("--headless")});
    }

    QJsonObject status() const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("10"),
                                            QStringLiteral("http://admin:secret@127.0.0.1:%1/status.json").arg(webPort)});
        curl.waitForFinished(15000);
        return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    }

    QByteArray output() { return tk->output(); }
    qsizetype count(const QByteArray& text) { return tk->output().count(text); }
};

}  // namespace

TEST(ZeltQueryProcess, QueryShowsPlayersAndMap)
{
    const struct {
        const char* args;
        int kind;
    } cases[] = {
        // The keyword starts out as another map: the map seen is the one the reply gave.
        {"-port %1 -players 3 -maxplayers 12 +map de_dust -hostname Two *TKAUTOMAP=none*", 1},
        {"-game q3 +set net_port %1 -players 2 -maxplayers 10 +map q3dm17 *TKAUTOMAP=none*", 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        QueriedInstance in;
        in.start(c.args, {{17, "0"}});
        const int players = QByteArray(c.args).contains("-game q3") ? 2 : 3;
        const QString map = players == 3 ? QStringLiteral("de_dust") : QStringLiteral("q3dm17");
        QJsonObject s;
        ASSERT_TRUE(waitFor([&] {
            s = in.status();
            return s.value(QStringLiteral("players")).toInt() == players && s.value(QStringLiteral("map")).toString() == map;
        }, 30000)) << QJsonDocument(s).toJson().constData() << in.output().constData();
        EXPECT_EQ(s.value(QStringLiteral("playerLimit")).toInt(), players == 3 ? 12 : 10);
        const QJsonObject query = s.value(QStringLiteral("query")).toObject();
        EXPECT_TRUE(query.value(QStringLiteral("enabled")).toBool());
        EXPECT_EQ(query.value(QStringLiteral("kind")).toInt(), c.kind);
        EXPECT_EQ(query.value(QStringLiteral("port")).toString(), QString::number(in.gamePort));
        EXPECT_GE(query.value(QStringLiteral("replies")).toInt(), 1);
        EXPECT_FALSE(in.output().contains("Frozen")) << in.output().constData();
        ASSERT_TRUE(in.tk->stopWith(SIGTERM));
    }
}

TEST(ZeltQueryProcess, FreezeIsFoundByTheQuery)
{
    QueriedInstance in;
    // One unanswered query is enough here, so the freeze is found within a few checks.
    in.start("-port %1 -freeze-after 10", {{17, "0"}, {21, "1"}});
    ASSERT_TRUE(waitFor([&] { return in.status().value(QStringLiteral("query")).toObject().value(QStringLiteral("replies")).toInt() > 0; },
                        30000))
        << in.output().constData();
    const QByteArray frozen = "Frozen - Query Checks failed - Force close " + QFile::encodeName(binDir()) + "/zelt -port "
                              + QByteArray::number(in.gamePort) + " -freeze-after 10\n";
    ASSERT_TRUE(waitFor([&] { return in.count(frozen) >= 1; }, 45000)) << in.output().constData();
    // Stopped as frozen, then started again by the next check.
    ASSERT_TRUE(waitFor([&] { return in.count(" Started " + QFile::encodeName(binDir()) + "/zelt ") >= 2; }, 30000))
        << in.output().constData();
    ASSERT_TRUE(in.tk->stopWith(SIGTERM));
}

TEST(ZeltQueryProcess, CrashAfterIsRestarted)
{
    QueriedInstance in;
    in.start("-port %1 -crash-after 2", {{17, "0"}});
    const QByteArray line = QFile::encodeName(binDir()) + "/zelt -port " + QByteArray::number(in.gamePort) + " -crash-after 2 -console\n";
    ASSERT_TRUE(waitFor([&] { return in.count(" Crash - Restarting " + line) >= 1 && in.count(" Started " + line) >= 2; }, 40000))
        << in.output().constData();
    ASSERT_TRUE(in.tk->stopWith(SIGTERM));
}

class ZeltOnDisplay : public x11test::X11Test {};

TEST_F(ZeltOnDisplay, ErrorBoxIsHandledAsTheServersDialog)
{
    QueriedInstance in;
    in.host.env.insert(QStringLiteral("DISPLAY"), display());
    in.start("-port %1 -dialog-after 2", {{17, "0"}});
    const QByteArray line = QFile::encodeName(binDir()) + "/zelt -port " + QByteArray::number(in.gamePort) + " -dialog-after 2 -console\n";
    // The box titled like the server is closed, which ends zelt as a fatal error's box does; the
    // supervisor then starts it again.
    ASSERT_TRUE(waitFor([&] { return in.count(" CD005\n") >= 1; }, 30000)) << in.output().constData();
    ASSERT_TRUE(waitFor([&] { return in.count(" Started " + line) >= 2; }, 30000)) << in.output().constData();
    EXPECT_GE(in.count(" Crash - Restarting " + line), 1) << in.output().constData();
    ASSERT_TRUE(in.tk->stopWith(SIGTERM));
}

TEST_F(ZeltOnDisplay, FreezeAlsoStopsTheWindowsPingReplies)
{
    X11Desktop desktop(display());
    ASSERT_TRUE(desktop.connected());
    QProcess zelt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    zelt.setProcessEnvironment(env);
    zelt.start(binDir() + QStringLiteral("/zelt"), {QStringLiteral("-port"), QString::number(freePort()),
                                                    QStringLiteral("-freeze-after"), QStringLiteral("3")});
    ASSERT_TRUE(zelt.waitForStarted(10000));
    ServerCleanup cleanup;
    cleanup.add(zelt.processId());
    WindowId window = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const TopLevelWindow& w : desktop.windows())
            window = w.pid == zelt.processId() ? w.id : window;
        return window != 0;
    }, 10000));
    EXPECT_EQ(desktop.ping(window, 1000), PingResult::Answered);
    // Frozen after 3 s; a ping that gets no answer within its second says so.
    EXPECT_TRUE(waitFor([&] { return desktop.ping(window, 1000) == PingResult::NoAnswer; }, 15000));
    EXPECT_EQ(zelt.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(zelt.processId()), SIGKILL);
    zelt.waitForFinished(5000);
}
