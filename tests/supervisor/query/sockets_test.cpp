// Socket routines against real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include "platform/fake/fakes.h"
#include "supervisor/query/query_requests.h"
#include "supervisor/query/query_sockets.h"
#include "tests/qt_printers.h"

namespace {

constexpr int kWaitMs = 3000;

struct Reply {
    QByteArray data;
    QHostAddress from;
    quint16 port;
};

// The query sockets and a game server stand-in: a UDP listener on an ephemeral port.
struct UdpQuery : ::testing::Test {
    RecordingLog log;
    QuerySockets sockets{log};
    QUdpSocket server;
    std::vector<Reply> replies;

    void SetUp() override
    {
        ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&sockets, &QuerySockets::replyReceived,
                         [this](const QByteArray& data, const QHostAddress& from, quint16 port) {
                             replies.push_back({data, from, port});
                         });
    }
    int serverPort() const { return server.localPort(); }

    /// The next datagram the server gets, or an invalid one when none comes within `ms`.
    QNetworkDatagram received(int ms = kWaitMs)
    {
        if (!server.hasPendingDatagrams() && !server.waitForReadyRead(ms))
            return {};
        return server.receiveDatagram();
    }
    void answer(const QNetworkDatagram& request, const QByteArray& data)
    {
        ASSERT_EQ(server.writeDatagram(data, request.senderAddress(), request.senderPort()), data.size());
    }
    void sendQuery(int kind)
    {
        sockets.setQueryKind(kind);
        ASSERT_EQ(sockets.sendQuery(QStringLiteral("127.0.0.1"), serverPort()), 0);
    }
};

TEST_F(UdpQuery, StartAndEndAreLoggedAndEndClosesTheQuerySocket)
{
    QString description;
    EXPECT_TRUE(sockets.openSockets(description));
    EXPECT_FALSE(description.isEmpty());
    EXPECT_TRUE(sockets.openSockets(description));  // already started: no second entry
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("Starting winsock")});

    sendQuery(1);
    ASSERT_TRUE(sockets.querySocketOpen());
    sockets.closeSockets();
    EXPECT_FALSE(sockets.started());
    EXPECT_FALSE(sockets.querySocketOpen());
    EXPECT_EQ(log.entries.value(1), QStringLiteral("Shutting down winsock"));
}

TEST_F(UdpQuery, DeliversExactlyTheKindsBytes)
{
    // Kinds with a trailing zero, embedded zeros, CR LF and no terminator at all.
    for (int kind : {1, 2, 4, 10, 11, 15, 23}) {
        SCOPED_TRACE(kind);
        sendQuery(kind);
        const QNetworkDatagram got = received();
        ASSERT_TRUE(got.isValid());
        EXPECT_EQ(got.data().toHex(' ').toStdString(), queryRequest(kind).toHex(' ').toStdString());
        EXPECT_EQ(got.senderPort(), sockets.queryLocalPort());
    }
}

TEST_F(UdpQuery, KindZeroSendsNothingAndLeavesNoSocket)
{
    sendQuery(1);
    ASSERT_TRUE(received().isValid());
    ASSERT_TRUE(sockets.querySocketOpen());

    sendQuery(0);
    EXPECT_FALSE(sockets.querySocketOpen());
    EXPECT_FALSE(received(200).isValid());
}

TEST_F(UdpQuery, RefusedTargetsGiveMinusOneAndCloseThePreviousSocket)
{
    const struct { const char* host; int port; } cases[] = {
        {"no-such-host.invalid", -1}, {"999.1.1.1", -1}, {"", -1},
        {"127.0.0.1", 65536}, {"127.0.0.1", 70000}, {"127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        const int port = c.port >= 0 ? c.port : serverPort();
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(port));
        sendQuery(1);
        ASSERT_TRUE(received().isValid());

        EXPECT_EQ(sockets.sendQuery(QString::fromLatin1(c.host), port), -1);
        EXPECT_FALSE(sockets.querySocketOpen());
        EXPECT_FALSE(received(50).isValid());
    }
}

TEST_F(UdpQuery, EveryPortUpTo65535IsAskedAndAnswered)
{
    int asked = 0;
    for (const int port : {1, 32767, 32768, 40001, 65535}) {
        SCOPED_TRACE(port);
        QUdpSocket game;
        // Port 1 needs root, and another program may hold one of the others: those are left out.
        if (!game.bind(QHostAddress::LocalHost, static_cast<quint16>(port)))
            continue;
        ++asked;
        replies.clear();
        sockets.setQueryKind(22);
        ASSERT_EQ(sockets.sendQuery(QStringLiteral("127.0.0.1"), port), 0);
        ASSERT_TRUE(game.waitForReadyRead(kWaitMs));
        const QNetworkDatagram request = game.receiveDatagram();
        EXPECT_EQ(request.data(), queryRequest(22));
        game.writeDatagram("\xFF\xFF\xFF\xFFstatusResponse\n", request.senderAddress(), request.senderPort());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !replies.empty(); }, kWaitMs));
        EXPECT_EQ(replies.front().port, port);
    }
    EXPECT_GE(asked, 3);
}

TEST_F(UdpQuery, SecondQueryReplacesTheFirstSocket)
{
    sendQuery(2);
    const QNetworkDatagram first = received();
    sendQuery(2);
    const QNetworkDatagram second = received();
    ASSERT_TRUE(first.isValid() && second.isValid());
    ASSERT_NE(first.senderPort(), second.senderPort());
    QUdpSocket onFirstPort;  // the first socket is closed, not merely ignored
    EXPECT_TRUE(onFirstPort.bind(QHostAddress::AnyIPv4, static_cast<quint16>(first.senderPort()),
                                 QAbstractSocket::DontShareAddress));
    onFirstPort.close();

    // The stale answer goes out first, so it would be reported first if the old socket still read.
    answer(first, "stale");
    answer(second, "fresh");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !replies.empty(); }, kWaitMs));
    QTest::qWait(100);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, QByteArray("fresh"));
}

TEST_F(UdpQuery, RepliesArriveWholeAndOneByOne)
{
    sendQuery(7);
    const QNetworkDatagram request = received();
    ASSERT_TRUE(request.isValid());

    QByteArray big(2000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    answer(request, big);
    answer(request, "second");
    answer(request, "third");
    ASSERT_TRUE(QTest::qWaitFor([this] { return replies.size() >= 3; }, kWaitMs));
    EXPECT_EQ(replies[0].data, big);
    EXPECT_EQ(replies[0].from, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(replies[0].port, server.localPort());
    EXPECT_EQ(replies[1].data, QByteArray("second"));
    EXPECT_EQ(replies[2].data, QByteArray("third"));
}

TEST(TcpConnect, ConnectsSendsAndNamesBothEnds)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();

    QString peer;
    std::unique_ptr<QTcpSocket> client(connectTcp(QStringLiteral("127.0.0.1"), port, &peer));
    ASSERT_TRUE(client);
    EXPECT_EQ(peer, QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == QAbstractSocket::ConnectedState; }, kWaitMs));
    linger set{};
    socklen_t size = sizeof set;
    ASSERT_EQ(::getsockopt(static_cast<int>(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &set, &size), 0);
    EXPECT_EQ(set.l_onoff, 1);  // closing drops the connection at once
    EXPECT_EQ(set.l_linger, 0);
    ASSERT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(kWaitMs));
    std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
    ASSERT_TRUE(accepted);

    EXPECT_EQ(peerEndpointText(*client), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(peerEndpointText(*accepted), QStringLiteral("127.0.0.1:%1").arg(client->localPort()));

    EXPECT_EQ(sendBytes(client.get(), "HELO a\r\n"), 8);
    EXPECT_EQ(sendBytes(client.get(), QByteArray()), 0);
    QByteArray got;
    while (got.size() < 8 && accepted->waitForReadyRead(kWaitMs))
        got += accepted->readAll();
    EXPECT_EQ(got, QByteArray("HELO a\r\n"));

    client->abort();
    EXPECT_EQ(peerEndpointText(*client), QString());
    EXPECT_EQ(sendBytes(client.get(), "x"), -1);
}

TEST(TcpConnect, RefusesBadPortsAndUnresolvableHosts)
{
    const struct { const char* host; int port; } cases[] = {
        {"127.0.0.1", 65536}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"127.0.0.1", -1},
        {"no-such-host.invalid", 80}, {"", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        QString peer = QStringLiteral("untouched");
        EXPECT_EQ(connectTcp(QString::fromLatin1(c.host), c.port, &peer), nullptr);
        EXPECT_EQ(peer, QStringLiteral("untouched"));
    }
    EXPECT_EQ(sendBytes(nullptr, "x"), -1);
    QTcpSocket unconnected;
    EXPECT_EQ(peerEndpointText(unconnected), QString());
    EXPECT_EQ(setLinger(unconnected, true, 0), -1);
}

TEST(AddressText, ResolvesAndFormatsAddresses)
{
    const struct { const char* host; qint64 want; } hosts[] = {
        {"127.0.0.1", 0x7F000001}, {"10.1.2.3", 0x0A010203}, {" 192.168.0.9 ", 0xC0A80009},
        {"255.255.255.255", 0xFFFFFFFF}, {"localhost", 0x7F000001},
        {"999.1.1.1", -1}, {"no-such-host.invalid", -1}, {"", -1}, {"::1", -1},
    };
    for (const auto& c : hosts) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ipv4AddressOf(QString::fromLatin1(c.host)), c.want);
    }

    const struct { qint64 address; const char* want; } ips[] = {
        {0x7F000001, "127.0.0.1"}, {0, "0.0.0.0"}, {0xC0A80009, "192.168.0.9"},
        {0xFFFFFFFF, "255.255.255.255"}, {-1, "255.255.255.255"}, {0x100000000LL, "255.255.255.255"},
    };
    for (const auto& c : ips) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(dottedQuad(c.address), QString::fromLatin1(c.want));
    }

    const struct { const char* address; quint16 port; const char* want; } pairs[] = {
        {"127.0.0.1", 27015, "127.0.0.1:27015"}, {"::ffff:10.0.0.1", 80, "10.0.0.1:80"},
        {"::1", 8080, "[::1]:8080"}, {"", 0, "0.0.0.0:0"},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(endpointText(QHostAddress(QString::fromLatin1(c.address)), c.port),
                  QString::fromLatin1(c.want));
    }
}

}  // namespace
