// The query step against a real game server process: the UDP fixture launched by the engine.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "supervisor/query/query_target.h"
#include "supervisor/query/port_discovery.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

void runEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A port nobody holds right now: bound once and let go.
quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Read from the kernel's tables: a probe bind would take the port from the fixture for a moment.
bool portTaken(quint16 port)
{
    for (const char* name : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile table(QString::fromLatin1(name));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        for (const SocketEntry& entry : parseProcNetSockets(table.readAll()))
            if (entry.port == port)
                return true;
    }
    return false;
}

// A settings file with query checks on: `MaxQueryFails` 5, no restart delay, `maxClients` on
// line 19.
QStringList settingsQuerying(const char* maxClients = "0")
{
    return {"0", "0", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "",
            "0", "0", "0", "0", "1", maxClients, "0", "5", "0", "1", "", "", "0"};
}

// The engine on real processes whose server is the game server fixture, under a program name
// the query detection knows.
struct QueryFixture : ::testing::Test {
    Instance in;
    QTemporaryDir links;

    void SetUp() override
    {
        ASSERT_TRUE(links.isValid());
        in.useRealProcesses();
        in.writeSettings(settingsQuerying());
    }
    void TearDown() override
    {
        if (in.engine)
            in.engine->lifecycle().requestStop();
    }
    QString program(const QString& name)
    {
        const QString target = qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/game_server_fixture");
        const QString link = links.path() + QLatin1Char('/') + name;
        if (!QFile::exists(link)) {
            EXPECT_TRUE(QFile::link(target, link)) << target.toStdString();
        }
        return link;
    }
    Supervisor& start(const QString& name, const QString& arguments)
    {
        Supervisor& s = in.load(program(name) + QLatin1Char(' ') + arguments);
        // The test drives the cycles itself.
        s.watchdog().timer().stop();
        return s;
    }
    // One watchdog cycle, then time for the reply to come back.
    void cycle(int ms = 60)
    {
        in.engine->watchdog().runCycle();
        in.engine->watchdog().timer().stop();
        runEventsFor(ms);
    }
    static bool waitFor(const std::function<bool()>& done, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            runEventsFor(10);
        }
        return true;
    }
    bool logged(const QString& prefix) const
    {
        for (const QString& line : in.logTexts())
            if (line.startsWith(prefix))
                return true;
        return false;
    }
};

const QString kFrozen = QStringLiteral("Frozen - Query Checks failed - Force close ");
const QString kDisabled = QStringLiteral("Query Checking failure? Query restart disabled");

TEST_F(QueryFixture, RepliesOfEachKindSetPlayersAndMap)
{
    const struct {
        const char* program;
        int kind;
        const char* portOption;  // what the detection reads the port from (the fixture takes "--port")
        const char* players;     // sent by the fixture
        const char* shown;       // the players label
        const char* map;         // sent by the fixture
        const char* keyword;     // `*TKAUTOMAP*` afterwards
    } cases[] = {
        {"zelt", 1, " -port ", "3/12", "3/12", "de_nuke", "de_nuke"},
        {"srcds_run", 7, " -port ", "5/24", "5/24", "cs_office", "cs_office"},  // after the challenge round trip
        {"cod_lnxded", 2, " +set net_port ", "2/20", "2/20", "mp_harbor", "mp_harbor"},
        {"q3ded", 22, " +set net_port ", "2/20", "2/20", "q3dm17", "q3dm17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const quint16 port = freePort();
        const QString p = QString::number(port);
        const QStringList shown = QString::fromLatin1(c.players).split(QLatin1Char('/'));
        QString arguments = QStringLiteral("--kind %1 --port %2 --players %3 --limit %4 --map %5 +map *TKAUTOMAP=start*")
                                .arg(c.kind).arg(p, shown[0], shown[1], QString::fromLatin1(c.map));
        if (*c.portOption)
            arguments += QString::fromLatin1(c.portOption) + p;
        Supervisor& s = start(QString::fromLatin1(c.program), arguments);
        ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
        const qint64 pid = s.lifecycle().pid();

        // The Source kind needs a challenge round trip first; a loaded machine may take a while.
        const QString automap = QStringLiteral("*TKAUTOMAP=%1*").arg(QString::fromLatin1(c.keyword));
        cycle();
        waitFor([&] {
            return s.state().playersText() == QString::fromLatin1(c.shown) && s.state().commandLine().contains(automap);
        });
        EXPECT_EQ(s.query().target().kind, c.kind);
        EXPECT_EQ(queryPortNumber(s.query().target().port), port);
        EXPECT_EQ(s.state().playersText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(s.state().queryStatusText(), QStringLiteral("Query Received"));
        EXPECT_EQ(s.query().facts().unansweredQueries, 0);
        EXPECT_TRUE(s.state().commandLine().contains(automap)) << s.state().commandLine().toStdString();
        EXPECT_EQ(s.lifecycle().pid(), pid);
        s.lifecycle().requestStop();
    }
}

TEST_F(QueryFixture, PlayerLimitAboveTheSettingRestartsTheServerLateInItsRun)
{
    in.writeSettings(settingsQuerying("10"));
    const quint16 port = freePort();
    Supervisor& s = start(QStringLiteral("zelt"), QStringLiteral("--kind 1 --limit 16 -port %1 --port %1").arg(port));
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
    const qint64 first = s.lifecycle().pid();

    s.watchdog().runCycle();
    // The reply is read only once the loop runs: past the first 16 ticks a violation restarts.
    s.watchdog().setCycles(16);
    ASSERT_TRUE(waitFor([&] { return s.lifecycle().pid() != first; }));
    EXPECT_TRUE(in.logTexts().contains(
        QStringLiteral("Maxclients exceeds set limit (16/10) - restarting server. (see Tallowick config)")));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Maxclients violation"));
    EXPECT_FALSE(s.pacer().restartsHeld());
    EXPECT_GT(s.lifecycle().pid(), 0);
    // The new server answers too.
    EXPECT_TRUE(waitFor([&] { return portTaken(port); }));
}

TEST_F(QueryFixture, ServerThatStopsAnsweringIsForceClosedAfterMaxQueryFails)
{
    const quint16 port = freePort();
    Supervisor& s =
        start(QStringLiteral("zelt"), QStringLiteral("--kind 1 --answer-count 1 -port %1 --port %1").arg(port));
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
    const qint64 first = s.lifecycle().pid();

    cycle();
    // The one answer may come late on a loaded machine; it is the only one the server gives.
    ASSERT_TRUE(waitFor([&] { return s.query().facts().replyCount == 1; }));
    // Five unanswered queries are allowed; the sixth in a row forces the close at the next cycle.
    for (int n = 1; n <= 6; ++n) {
        cycle();
        ASSERT_EQ(s.query().facts().unansweredQueries, n);
        ASSERT_EQ(s.lifecycle().pid(), first);
    }
    // Read before the loop runs: the relaunched server may answer at once.
    s.watchdog().runCycle();
    EXPECT_TRUE(logged(kFrozen));
    EXPECT_NE(s.lifecycle().pid(), first);
    EXPECT_EQ(s.query().facts().failureStage, 1);

    // The relaunched server answers once: its reply ends the escalation. It may answer the query
    // sent as it started, late, and a new query would close the socket that answer goes to: wait
    // for it before asking again, and give each query time.
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
    runEventsFor(500);
    for (int n = 0; n < 10 && s.query().facts().replyCount == 0; ++n)
        cycle(500);
    EXPECT_EQ(s.query().facts().replyCount, 1);
    EXPECT_EQ(s.query().facts().failureStage, 0);
}

TEST_F(QueryFixture, SecondForcedCloseWithoutAnyReplyDisablesQueryRestarts)
{
    const quint16 port = freePort();
    Supervisor& s =
        start(QStringLiteral("zelt"), QStringLiteral("--kind 1 --answer-count 0 -port %1 --port %1").arg(port));
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
    cycle();
    ASSERT_EQ(queryPortNumber(s.query().target().port), port);

    // Past the grace of the first 40 ticks a server that never answered is judged as well.
    std::vector<qint64> pids = {s.lifecycle().pid()};
    std::vector<int> stageAt;  // the cycle at which each stage was reached
    s.watchdog().setCycles(41);
    for (int n = 2; n <= 24; ++n) {
        const int stage = s.query().facts().failureStage;
        cycle(30);
        if (s.lifecycle().pid() != pids.back()) {
            pids.push_back(s.lifecycle().pid());
            s.watchdog().setCycles(41);
        }
        if (s.query().facts().failureStage != stage)
            stageAt.push_back(n);
    }
    EXPECT_EQ(pids.size(), 3u);
    EXPECT_EQ(stageAt, (std::vector<int>{7, 13, 19}));
    EXPECT_EQ(s.query().facts().failureStage, 3);
    EXPECT_TRUE(logged(kDisabled));
    EXPECT_GT(s.query().facts().unansweredQueries, 6);
}

// A free port below the kernel's ephemeral range, where servers are usually given theirs.
quint16 freeLowPort()
{
    for (quint16 port = 20000 + static_cast<quint16>(QCoreApplication::applicationPid() % 5000); port < 32767; ++port)
        if (!portTaken(port))
            return port;
    return 0;
}

// Free ports of both sides of 32767 and at the top of the range, as far as they are free here.
std::vector<quint16> portsAcrossTheRange()
{
    std::vector<quint16> ports = {freeLowPort()};
    for (const quint16 port : {quint16(32768), quint16(40001), quint16(65535)}) {
        if (!portTaken(port))
            ports.push_back(port);
    }
    return ports;
}

TEST_F(QueryFixture, PortSearchAdoptsPortsAcrossTheWholeRange)
{
    for (const quint16 port : portsAcrossTheRange()) {
        SCOPED_TRACE(port);
        ASSERT_GT(port, 0);
        Supervisor& s = start(QStringLiteral("zelt"),
                              QStringLiteral("--kind 1 --players 4 --limit 8 --listen ") + QString::number(port));
        if (!waitFor([&] { return portTaken(port); })) {
            s.lifecycle().requestStop();
            continue;  // taken meanwhile by another program
        }
        cycle();
        ASSERT_EQ(s.query().target().port, QLatin1String(kPortScan));
        // Straight to the search tick: the engine finds the fixture's socket and sends to it.
        s.watchdog().setCycles(8);
        cycle(800);
        EXPECT_EQ(queryPortNumber(s.query().target().port), port) << s.query().target().port.toStdString();
        EXPECT_EQ(s.state().playersText(), QStringLiteral("4/8"));

        // The give-up tick leaves an adopted port alone and the query goes on.
        cycle(200);
        EXPECT_FALSE(logged(QStringLiteral("No reply to auto query scanning - giving up.")));
        EXPECT_EQ(s.query().target().port, QString::number(port));
        EXPECT_EQ(s.query().facts().unansweredQueries, 0);
        s.lifecycle().requestStop();
    }
}

TEST_F(QueryFixture, PortWithTrailingTextIsQueriedOnThePortTheGameBinds)
{
    // The game reads "+set net_port 27983abc" as 27983, and so must the query.
    const quint16 port = freePort();
    Supervisor& s = start(QStringLiteral("q3ded"), QStringLiteral("--kind 22 --players 1 --limit 8 --port %1 +set net_port %1abc").arg(port));
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }));
    const qint64 pid = s.lifecycle().pid();
    cycle();
    EXPECT_EQ(s.query().target().port, QString::number(port) + QStringLiteral("abc"));
    ASSERT_TRUE(waitFor([&] { return s.query().facts().replyCount > 0; }));

    // Past the grace, with five unanswered queries allowed: twelve cycles would close a server
    // whose queries went nowhere.
    s.watchdog().setCycles(41);
    for (int n = 0; n < 12; ++n) {
        cycle(30);
        waitFor([&] { return s.query().facts().unansweredQueries == 0; }, 1000);
    }
    EXPECT_FALSE(logged(kFrozen));
    EXPECT_EQ(s.lifecycle().pid(), pid);
    EXPECT_EQ(s.state().playersText(), QStringLiteral("1/8"));
    EXPECT_GT(s.query().facts().replyCount, 10);
}

bool ipv6Loopback()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHostIPv6, 0);
}

TEST_F(QueryFixture, ServerListeningOnlyOnIPv6IsAskedOverIPv6)
{
    if (!ipv6Loopback())
        GTEST_SKIP() << "this host has no IPv6 loopback (::1)";
    const struct {
        const char* name;
        const char* program;
        const char* arguments;  // %1 the port
        bool search;            // the port is found by the port search
    } cases[] = {
        {"address on the command line", "q3ded", "--kind 22 --bind ::1 --port %1 +set net_ip ::1 +set net_port %1", false},
        {"IPv6-only wildcard found by the search", "zelt", "--kind 1 --bind :: --listen %1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint16 port = freeLowPort();
        ASSERT_GT(port, 0);
        Supervisor& s = start(QString::fromLatin1(c.program), QString::fromLatin1(c.arguments).arg(port));
        ASSERT_TRUE(waitFor([&] { return portTaken(port); })) << in.logTexts().join(QLatin1Char('\n')).toStdString();
        cycle();
        if (c.search) {
            s.watchdog().setCycles(8);
            cycle(800);
        }
        EXPECT_TRUE(waitFor([&] { return s.query().facts().replyCount > 0; }));
        EXPECT_EQ(s.query().target().host, QStringLiteral("::1"));
        EXPECT_EQ(queryPortNumber(s.query().target().port), port);
        EXPECT_EQ(s.state().queryHostText(), QStringLiteral("::1"));
        EXPECT_EQ(s.state().queryStatusText(), QStringLiteral("Query Received"));
        s.lifecycle().requestStop();
    }
}

// The real Quake 3 engine server of Debian's openarena-server, as scripts/setup installs it.
const QString kIoq3ded = QStringLiteral("/usr/lib/ioquake3/ioq3ded");
const QString kOpenArenaData = QStringLiteral("/usr/lib/openarena-server");

TEST_F(QueryFixture, RealIoq3dedWithBotsIsAnsweredOnItsIPv4Port)
{
    if (!QFileInfo(kIoq3ded).isExecutable() || !QFileInfo(kOpenArenaData).isDir()) {
        // CI installs it through scripts/setup: missing there is a fault, not a reason to skip.
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << kIoq3ded.toStdString() << " is missing (Debian package openarena-server)";
        GTEST_SKIP() << kIoq3ded.toStdString() << " is missing: apt-get install openarena-server";
    }
    QTemporaryDir home;
    const quint16 port = freeLowPort();
    ASSERT_GT(port, 0);
    // The IPv6 port first, then the IPv4 one, each with its address: the query must take the
    // IPv4 options as the server does, not the IPv6 ones that merely begin the same.
    const QString line = kIoq3ded
                         + QStringLiteral(" +set dedicated 1 +set com_basegame baseoa +set fs_basepath %1"
                                          " +set fs_homepath %2 +set com_legacyprotocol 71 +set com_protocol 71"
                                          " +set net_enabled 3 +set net_ip6 ::1 +set net_port6 %3"
                                          " +set net_ip 127.0.0.1 +set net_port %4 +set sv_maxclients 12"
                                          " +set bot_enable 1 +map oa_dm1 +addbot sarge 1 +addbot grism 1")
                               .arg(kOpenArenaData, home.path())
                               .arg(port + 1)
                               .arg(port);
    Supervisor& s = in.load(line);
    s.watchdog().timer().stop();
    const qint64 pid = s.lifecycle().pid();
    ASSERT_TRUE(waitFor([&] { return portTaken(port); }, 20000))
        << contents(in.path(QStringLiteral("console.log"))).toStdString();

    cycle(300);
    EXPECT_EQ(s.query().target().kind, 22);
    EXPECT_EQ(s.query().target().host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.query().target().port, QString::number(port));
    // Past the grace, so an unanswered query would count against the server.
    s.watchdog().setCycles(41);
    EXPECT_TRUE(waitFor([&] {
        cycle(200);
        return s.state().playersText() == QStringLiteral("2/12");
    }, 15000)) << s.state().playersText().toStdString();
    for (int n = 0; n < 8; ++n)
        cycle(200);
    EXPECT_GT(s.query().facts().replyCount, 8);
    EXPECT_LE(s.query().facts().unansweredQueries, 1);
    EXPECT_EQ(s.query().facts().failureStage, 0);
    EXPECT_FALSE(logged(kFrozen));
    EXPECT_EQ(s.lifecycle().pid(), pid);
}

// What quakestat, an independent query client, reads from a Quake 3 server.
struct QstatReading {
    int players = -1;
    QString map;
};

QstatReading quakestatReading(quint16 port)
{
    QstatReading r;
    const QString quakestat = QStandardPaths::findExecutable(QStringLiteral("quakestat"));
    if (quakestat.isEmpty())
        return r;
    QProcess p;
    p.start(quakestat, {QStringLiteral("-xml"), QStringLiteral("-q3s"), QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto element = [&out](const QString& name) {
        const qsizetype open = out.indexOf(QLatin1Char('<') + name + QLatin1Char('>'));
        const qsizetype close = out.indexOf(QStringLiteral("</") + name + QLatin1Char('>'));
        return open < 0 || close < open ? QString() : out.mid(open + name.size() + 2, close - open - name.size() - 2);
    };
    bool ok = false;
    const int players = element(QStringLiteral("numplayers")).toInt(&ok);
    if (ok)
        r.players = players;
    r.map = element(QStringLiteral("map"));
    return r;
}

const QString kDebianLauncher = QStringLiteral("/usr/games/openarena-server");

TEST_F(QueryFixture, DebiansOpenArenaLauncherIsQueriedAndItsFreezeDetected)
{
    if (!QFileInfo(kDebianLauncher).isExecutable()) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << kDebianLauncher.toStdString() << " is missing (Debian package openarena-server)";
        GTEST_SKIP() << kDebianLauncher.toStdString() << " is missing: apt-get install openarena-server";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("quakestat")).isEmpty())
        GTEST_SKIP() << "quakestat is not on PATH (Debian package qstat)";
    // The launcher as installed, and the same launcher under a name no table knows: the game is
    // then found from the engine the script runs.
    const QString renamed = links.path() + QStringLiteral("/oa-instance-1");
    ASSERT_TRUE(QFile::link(kDebianLauncher, renamed));
    for (const QString& launcher : {kDebianLauncher, renamed}) {
        SCOPED_TRACE(launcher.toStdString());
        QTemporaryDir home;
        const quint16 port = freeLowPort();
        ASSERT_GT(port, 0);
        Supervisor& s = in.load(launcher + QStringLiteral(" +set dedicated 1 +set fs_homepath %1 +set net_enabled 1"
                                                          " +set net_ip 127.0.0.1 +set net_port %2 +set sv_maxclients 12"
                                                          " +set bot_enable 1 +set tk_lastmap *TKAUTOMAP=none*"
                                                          " +map oa_dm1 +addbot sarge 1 +addbot grism 1")
                                               .arg(home.path())
                                               .arg(port));
        s.watchdog().timer().stop();
        const qint64 pid = s.lifecycle().pid();
        ASSERT_TRUE(waitFor([&] { return portTaken(port); }, 20000))
            << contents(in.path(QStringLiteral("console.log"))).toStdString();

        cycle(300);
        EXPECT_EQ(s.query().target().kind, 22);
        EXPECT_EQ(queryPortNumber(s.query().target().port), port);
        s.watchdog().setCycles(41);
        EXPECT_TRUE(waitFor([&] {
            cycle(200);
            return s.state().playersText() == QStringLiteral("2/12");
        }, 15000)) << s.state().playersText().toStdString();
        EXPECT_EQ(s.state().queryStatusText(), QStringLiteral("Query Received"));

        const QstatReading reference = quakestatReading(port);
        EXPECT_EQ(QStringLiteral("%1/12").arg(reference.players), s.state().playersText());
        EXPECT_EQ(reference.map, QStringLiteral("oa_dm1"));
        EXPECT_TRUE(s.state().commandLine().contains(QStringLiteral("*TKAUTOMAP=%1*").arg(reference.map)))
            << s.state().commandLine().toStdString();

        // A stopped game still holds its port but answers nothing: the query must see it.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        for (int n = 0; n < 12 && !logged(kFrozen); ++n)
            cycle(100);
        ::kill(static_cast<pid_t>(pid), SIGCONT);  // in case it is still there
        EXPECT_TRUE(logged(kFrozen));
        EXPECT_TRUE(waitFor([&] { return s.lifecycle().pid() != pid; }, 15000));
        s.lifecycle().requestStop();
    }
}

}  // namespace
