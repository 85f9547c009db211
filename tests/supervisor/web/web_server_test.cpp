// The listener on real sockets with a stub handler: collection, caps, idle close, hostile clients.
#include "supervisor/web/web_server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "platform/fake/fakes.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/http_connection.h"
#include "tests/qt_printers.h"

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

/// A plain blocking client; reads never block.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    /// Takes in what has arrived; true once the server has closed its side.
    bool drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buf, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_ended = true;
            return m_ended;
        }
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    QByteArray received;

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_ended = false;
};

class StubHandler : public RequestSink {
public:
    void handleRequest(HttpConnection& connection, const QByteArray& request) override
    {
        requests << request;
        connection.send("HTTP/1.0 200 OK\r\n\r\nok");
        connection.close();
    }
    QList<QByteArray> requests;
};

struct ServerFixture {
    RecordingLog log;
    RemoteAccess access;
    StubHandler handler;
    std::unique_ptr<WebServer> server;
    quint16 port = freePort();

    ServerFixture()
    {
        access.ip = QStringLiteral("127.0.0.1");
        access.port = static_cast<qint16>(port);
        server = std::make_unique<WebServer>(log, access, handler);
    }
    /// The client's whole reply once the server has closed the connection.
    QByteArray replyTo(Client& c, int ms = 3000)
    {
        pumpUntil([&] { return c.drain(); }, ms);
        return c.received;
    }
};

const QByteArray kGet = "GET / HTTP/1.0\r\nAuthorization: Basic YTpi\r\n\r\n";

}  // namespace

TEST(WebServer, StartStopAndTheBindFailureTexts)
{
    ServerFixture f;
    f.server->startWebServer();
    const QString running = QStringLiteral("Webserver running on port: %1 (IP 127.0.0.1)").arg(f.port);
    EXPECT_EQ(f.server->webServerStatus(), running);
    EXPECT_EQ(f.log.entries, (QStringList{QStringLiteral("Starting internal webserver"), running}));

    // A second supervisor on the same port.
    RecordingLog otherLog;
    RemoteAccess other = f.access;
    StubHandler otherHandler;
    WebServer second(otherLog, other, otherHandler);
    second.startWebServer();
    const QString port = QString::number(f.port);
    const QString warning = QStringLiteral("WARNING: could not bind to  IP Address 127.0.0.1 Port ") + port
                            + QStringLiteral(". Please ensure port ") + port
                            + QStringLiteral(" is free and IP address \"127.0.0.1\" exists on this machine");
    EXPECT_EQ(second.webServerStatus(), QStringLiteral("WARNING: Bind error 127.0.0.1:") + port + QStringLiteral(" - Address in use?"));
    EXPECT_EQ(otherLog.entries, (QStringList{QStringLiteral("Starting internal webserver"), warning}));
    EXPECT_EQ(second.lastError(), warning);
    EXPECT_EQ(other.port, 0);
    EXPECT_FALSE(second.listening());

    // The default address: all interfaces, shown as 0.0.0.0, and the short warning.
    other.ip = QString();
    other.port = static_cast<qint16>(f.port);
    otherLog.entries.clear();
    QTcpServer squatter;
    const quint16 taken = freePort();
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, taken));
    other.port = static_cast<qint16>(taken);
    second.startWebServer();
    const QString t = QString::number(taken);
    EXPECT_EQ(second.webServerStatus(), QStringLiteral("WARNING: Bind error 0.0.0.0:") + t + QStringLiteral(" - Address in use?"));
    EXPECT_EQ(otherLog.entries.last(), QStringLiteral("WARNING: could not bind to  IP Address  Port ") + t
                                           + QStringLiteral(". Please ensure port ") + t + QStringLiteral(" is free"));

    f.server->stopWebServer();
    EXPECT_EQ(f.server->webServerStatus(), QStringLiteral("Webserver not running"));
    EXPECT_EQ(f.log.entries.last(), QStringLiteral("Shutting down internal webserver"));
    EXPECT_FALSE(Client(f.port).connected());
}

TEST(WebServer, RequestsSplitOverSegmentsAreHandedOnWhole)
{
    ServerFixture f;
    f.server->startWebServer();

    Client get(f.port);
    ASSERT_TRUE(get.send("GET /restart HTTP/1.0\r\n"));
    pumpFor(150);
    EXPECT_TRUE(f.handler.requests.isEmpty());
    ASSERT_TRUE(get.send("Authorization: Basic YTpi\r\n\r\n"));
    EXPECT_EQ(f.replyTo(get), QByteArray("HTTP/1.0 200 OK\r\n\r\nok"));
    ASSERT_EQ(f.handler.requests.size(), 1);
    EXPECT_EQ(f.handler.requests[0], "GET /restart HTTP/1.0\r\nAuthorization: Basic YTpi\r\n\r\n");

    Client post(f.port);
    ASSERT_TRUE(post.send("POST /config HTTP/1.0\r\nContent-Length: 10\r\n\r\nWrite"));
    pumpFor(150);
    EXPECT_EQ(f.handler.requests.size(), 1);
    ASSERT_TRUE(post.send("Log=1"));
    EXPECT_EQ(f.replyTo(post), QByteArray("HTTP/1.0 200 OK\r\n\r\nok"));
    ASSERT_EQ(f.handler.requests.size(), 2);
    EXPECT_TRUE(f.handler.requests[1].endsWith("\r\n\r\nWriteLog=1"));

    // The client table holds each address once.
    ASSERT_EQ(f.server->clients().clients().size(), 1u);
    EXPECT_EQ(f.server->clients().clients()[0].ip, QStringLiteral("127.0.0.1"));
}

TEST(WebServer, RefusesWhatItCannotServeAndCloses)
{
    ServerFixture f;
    f.server->startWebServer();
    const struct {
        QByteArray bytes;
        const char* statusLine;
    } cases[] = {
        {"HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
        {"PUT /x HTTP/1.0\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
        {"NONSENSE\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"GET / HTTP/1.0\r\nX: " + QByteArray(200000, 'x'), "HTTP/1.0 413 Request Entity Too Large\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        Client client(f.port);
        client.send(c.bytes);
        EXPECT_TRUE(f.replyTo(client).startsWith(c.statusLine)) << client.received.left(80).constData();
    }
    EXPECT_TRUE(f.handler.requests.isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 2000));
}

TEST(WebServer, TwentyIdleConnectionsHoldTheNextOneOnlyUntilTheyTimeOut)
{
    ServerFixture f;
    f.server->setIdleLimitMs(1000);
    f.server->startWebServer();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(std::make_unique<Client>(f.port));
    ASSERT_TRUE(pumpUntil([&] { return f.server->readingConnections() == 20; }, 3000));

    QElapsedTimer clock;
    clock.start();
    Client browser(f.port);
    ASSERT_TRUE(browser.send(kGet));
    pumpFor(300);
    EXPECT_TRUE(f.handler.requests.isEmpty()) << "the 21st connection has no buffer yet";

    EXPECT_EQ(f.replyTo(browser, 5000), QByteArray("HTTP/1.0 200 OK\r\n\r\nok"));
    EXPECT_LT(clock.elapsed(), 2500) << "answered within the idle limit of the ones ahead of it";
    // Each idle one is closed by its own timer: under load they go one after the other.
    for (auto& c : idle) {
        EXPECT_TRUE(pumpUntil([&] { return c->drain(); }, 3000)) << "an idle connection was closed";
        EXPECT_TRUE(c->received.isEmpty());
    }
}

TEST(WebServer, HostileClientsLeakNothingAndTheNextRequestIsServed)
{
    const int before = openDescriptors();
    {
        ServerFixture f;
        f.server->setIdleLimitMs(1000);
        f.server->startWebServer();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);

        // 1,000 connections opened and dropped, a few at a time so the kernel's queue holds them.
        for (int round = 0; round < 100; ++round) {
            std::vector<std::unique_ptr<Client>> batch;
            for (int i = 0; i < 10; ++i)
                batch.push_back(std::make_unique<Client>(f.port));
            batch.clear();
            QCoreApplication::processEvents();
        }
        // A 10 MB header, sent until the server hangs up.
        {
            Client big(f.port);
            const QByteArray chunk(64 * 1024, 'h');
            big.send("GET / HTTP/1.0\r\nX-Big: ");
            for (int i = 0; i < 160 && big.send(chunk); ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(f.replyTo(big).startsWith("HTTP/1.0 413")) << big.received.left(60).constData();
        }
        // Random bytes.
        std::mt19937 random(12);
        for (int i = 0; i < 20; ++i) {
            Client noise(f.port);
            QByteArray bytes(static_cast<int>(random() % 4000) + 1, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random());
            noise.send(bytes);
            f.replyTo(noise, 3000);
        }

        Client good(f.port);
        ASSERT_TRUE(good.send(kGet));
        EXPECT_EQ(f.replyTo(good, 5000), QByteArray("HTTP/1.0 200 OK\r\n\r\nok"));
        EXPECT_EQ(f.handler.requests.size(), 1);
        EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 5000));
        pumpFor(100);
        EXPECT_GT(ticks, 10) << "timers kept running";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openDescriptors(), before);
}
