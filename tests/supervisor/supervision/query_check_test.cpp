// The query step of the watchdog with a game server played by a UDP socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string_view>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "supervisor/query/query_replies.h"
#include "supervisor/query/query_requests.h"
#include "tests/supervisor/query/sample_replies.h"
#include "tests/supervisor/supervision/instance_fixture.h"

using namespace std::string_view_literals;
using namespace sample;

namespace {

// The game server: answers what the test tells it to.
struct FakeGameServer {
    QUdpSocket socket;
    QNetworkDatagram last;
    FakeGameServer() { socket.bind(QHostAddress::LocalHost, 0); }
    QString port() const { return QString::number(socket.localPort()); }
    bool receive(int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!socket.hasPendingDatagrams() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!socket.hasPendingDatagrams())
            return false;
        last = socket.receiveDatagram();
        return true;
    }
    void answer(const QByteArray& data) { socket.writeDatagram(data, last.senderAddress(), static_cast<quint16>(last.senderPort())); }
};

// A fresh instance's settings with query checks on; `maxClients` on line 19.
QStringList settingsQuerying(const char* maxClients = "0")
{
    return {"0", "0", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "",
            "0", "0", "0", "0", "1", maxClients, "0", "5", "0", "1", "", "", "0"};
}

void runEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(QueryCheck, ChallengeIsAnsweredAndTheReplySetsMapAndPlayers)
{
    FakeGameServer game;
    Instance in;
    in.writeSettings(settingsQuerying());
    Supervisor& s = in.load(QStringLiteral("zelt -port ") + game.port() + QStringLiteral(" +map *TKAUTOMAP=bounce*"));
    QSignalSpy changes(&s.state(), &SupervisorState::changed);
    s.watchdog().runCycle();
    EXPECT_EQ(s.query().target().kind, 1);
    // The labels are the state object's, so every view is told of them.
    EXPECT_EQ(s.state().queryStatusText(), QStringLiteral("Query Enabled"));
    EXPECT_EQ(s.state().queryHostText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.state().queryPortText(), game.port());
    EXPECT_EQ(s.state().maxClientsText(), QStringLiteral("MaxClients N/A"));
    EXPECT_GT(changes.count(), 0);
    ASSERT_TRUE(game.receive());
    EXPECT_EQ(game.last.data(), queryRequest(1));

    const QByteArray challenge = bytes("\xFF\xFF\xFF\xFF" "A" "\x01\x02\x03\x04"sv);
    game.answer(challenge);
    ASSERT_TRUE(game.receive());
    EXPECT_EQ(game.last.data(), withChallenge(queryRequest(1), bytes("\x01\x02\x03\x04"sv)));
    EXPECT_EQ(s.query().facts().unansweredQueries, 0);

    game.answer(bytes(kOldInfo));
    runEventsFor(300);
    EXPECT_EQ(s.state().playersText(), QStringLiteral("12/16"));
    EXPECT_EQ(s.state().queryStatusText(), QStringLiteral("Query Received"));
    EXPECT_EQ(s.query().facts().replyCount, 2);
    EXPECT_TRUE(s.state().commandLine().contains(QStringLiteral("*TKAUTOMAP=de_dust*")));
    EXPECT_TRUE(s.state().launchLine().contains(QStringLiteral("+map de_dust")));
}

TEST(QueryCheck, PlayerLimitAboveTheSettingStopsTheServer)
{
    FakeGameServer game;
    Instance in;
    in.writeSettings(settingsQuerying("10"));
    Supervisor& s = in.load(QStringLiteral("zelt -port ") + game.port());
    s.watchdog().runCycle();
    ASSERT_TRUE(game.receive());
    game.answer(bytes(kOldInfo));
    runEventsFor(300);
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral(
        "Maxclients exceeds set limit (16/10) - server stopped, not restarted: broken within the first 15 checks "
        "after its start, a restart would break it again. (see Tallowick config)")));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Maxclients violation"));
    // Within the first 15 ticks the server stays stopped, as the entry says.
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
    EXPECT_TRUE(s.pacer().restartsHeld());
}

TEST(QueryCheck, ServerWithoutQueryIsNeverCountedUnanswered)
{
    Instance in;
    in.writeSettings(settingsQuerying());
    Supervisor& s = in.load(QStringLiteral("ucc.exe server -port 7777"));
    for (int cycle = 0; cycle < 5; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(s.query().target().kind, 0);
    EXPECT_EQ(s.query().facts().unansweredQueries, 0);
}

TEST(QueryCheck, FloodOfRepliesKeepsCountersInRangeAndTheCycleGoing)
{
    FakeGameServer game;
    Instance in;
    in.writeSettings(settingsQuerying());
    Supervisor& s = in.load(QStringLiteral("zelt -port ") + game.port() + QStringLiteral(" +map *TKAUTOMAP=bounce*"));
    s.watchdog().runCycle();
    ASSERT_TRUE(game.receive());
    // Ten thousand replies to the one query, as fast as the socket takes them.
    const QByteArray reply = bytes(kOldInfo);
    for (int i = 0; i < 10000; ++i)
        game.answer(reply);
    runEventsFor(1500);
    EXPECT_GT(s.query().facts().replyCount, 0);
    EXPECT_LE(s.query().facts().replyCount, 9999);
    EXPECT_EQ(s.query().facts().unansweredQueries, 0);
    EXPECT_EQ(s.state().playersText(), QStringLiteral("12/16"));
    EXPECT_TRUE(s.state().commandLine().contains(QStringLiteral("*TKAUTOMAP=de_dust*")));
    // The next cycle runs as usual and asks again.
    s.watchdog().runCycle();
    EXPECT_EQ(s.watchdog().cycles(), 2);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Running.(1000)"));
    EXPECT_TRUE(game.receive());
}
