// The listener on real sockets with a stub handler: collection, caps, idle close, hostile clients.
#include "supervisor/web/web_server.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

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

/// A plain blocking client from a loopback address of its own (127.0.0.1 to 127.0.0.254);
/// reads never block.
class Client {
public:
    explicit Client(quint16 port, int from = 1)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<quint32>(from));
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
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

// The fixture's handler sends no length: the server frames the reply.
const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

class StubHandler : public RequestSink {
public:
    void handleRequest(HttpConnection& connection, const QByteArray& request) override
    {
        requests << request;
        if (answer) {
            answer(connection);
            return;
        }
        connection.send(kOk);
        connection.close();
    }
    QList<QByteArray> requests;
    std::function<void(HttpConnection&)> answer;  // in place of the plain reply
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

TEST(WebServer, ABindFailureTriedAgainIsWrittenOnceAndCountedWhenItBinds)
{
    QTcpServer squatter;
    const quint16 taken = freePort();
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, taken));
    RecordingLog log;
    RemoteAccess access;
    access.ip = QStringLiteral("127.0.0.1");
    StubHandler handler;
    WebServer server(log, access, handler);
    for (int i = 0; i < 3; ++i) {
        // The settings are read again each minute and bring the port back.
        access.port = static_cast<qint16>(taken);
        server.startWebServer();
        EXPECT_FALSE(server.listening());
    }
    ASSERT_EQ(log.entries.size(), 2) << log.entries.join(u'\n').toStdString();
    EXPECT_EQ(log.entries[0], QStringLiteral("Starting internal webserver"));
    const QString warning = log.entries[1];
    EXPECT_TRUE(warning.startsWith(QStringLiteral("WARNING: could not bind to "))) << warning.toStdString();

    squatter.close();
    access.port = static_cast<qint16>(taken);
    server.startWebServer();
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(log.entries.mid(2), (QStringList{QStringLiteral("Cleared after 3 times: ") + warning,
                                               QStringLiteral("Webserver running on port: %1 (IP 127.0.0.1)").arg(taken)}));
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
    EXPECT_EQ(f.replyTo(get), kOk);
    ASSERT_EQ(f.handler.requests.size(), 1);
    EXPECT_EQ(f.handler.requests[0], "GET /restart HTTP/1.0\r\nAuthorization: Basic YTpi\r\n\r\n");

    Client post(f.port);
    ASSERT_TRUE(post.send("POST /config HTTP/1.0\r\nContent-Length: 10\r\n\r\nWrite"));
    pumpFor(150);
    EXPECT_EQ(f.handler.requests.size(), 1);
    ASSERT_TRUE(post.send("Log=1"));
    EXPECT_EQ(f.replyTo(post), kOk);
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
        // Bodies it cannot read are refused, not taken as an empty form.
        {"POST /change HTTP/1.0\r\n\r\n*TKGAME*=dust", "HTTP/1.0 411 Length Required\r\n"},
        {"POST /change HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n*TKGAME*=du\r\n0\r\n\r\n",
         "HTTP/1.0 501 Not Implemented\r\n"},
        {"POST /change HTTP/1.1\r\nContent-Length: 5\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b\x08\x00\x00",
         "HTTP/1.0 501 Not Implemented\r\n"},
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

TEST(WebServer, EachConnectionHasOneDeadlineFromItsFirstByte)
{
    ServerFixture f;
    f.server->setDeadlineMs(1000);
    f.server->startWebServer();
    Client silent(f.port, 3);
    Client drip(f.port, 4);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(drip.send("GET / HTTP/1.0\r\n"));
    // A header line every 150 ms: an idle limit reset by each byte would never run out.
    qint64 dripCut = -1;
    qint64 silentCut = -1;
    bool buffered = false;
    while (clock.elapsed() < 3000 && (dripCut < 0 || silentCut < 0)) {
        if (dripCut < 0)
            drip.send("X-Line: 1\r\n");
        pumpFor(150);
        buffered = buffered || f.server->readingConnections() == 1;
        if (dripCut < 0 && drip.drain())
            dripCut = clock.elapsed();
        if (silentCut < 0 && silent.drain())
            silentCut = clock.elapsed();
    }
    EXPECT_TRUE(buffered) << "the dripping request was collected in a buffer";
    EXPECT_GE(dripCut, 900);
    EXPECT_LT(dripCut, 1700);
    EXPECT_GE(silentCut, 900);
    EXPECT_LT(silentCut, 1700);
    EXPECT_TRUE(drip.received.isEmpty());
    EXPECT_TRUE(f.handler.requests.isEmpty());
    EXPECT_EQ(f.server->readingConnections(), 0) << "its buffer is free again";
    EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 1000));
}

TEST(WebServer, OneAddressHasFourRequestsReadAtATimeAndTheRestWaitWithoutABuffer)
{
    ServerFixture f;
    f.server->setDeadlineMs(1500);
    f.server->startWebServer();
    std::vector<std::unique_ptr<Client>> partial;
    for (int i = 0; i < 4; ++i) {
        partial.push_back(std::make_unique<Client>(f.port, 5));
        ASSERT_TRUE(partial.back()->send("GET / HTTP/1.0\r\n"));
    }
    ASSERT_TRUE(pumpUntil([&] { return f.server->readingConnections() == 4; }, 2000));
    Client fifth(f.port, 5);
    ASSERT_TRUE(fifth.send(kGet));
    Client other(f.port, 2);
    ASSERT_TRUE(other.send(kGet));
    EXPECT_EQ(f.replyTo(other, 1000), kOk) << "another address is not held up";
    pumpFor(200);
    EXPECT_FALSE(fifth.drain());
    EXPECT_TRUE(fifth.received.isEmpty()) << "the fifth waits its turn";
    EXPECT_EQ(f.server->readingConnections(), 4) << "and holds no buffer";

    // One of the four completes: the fifth's turn.
    ASSERT_TRUE(partial[0]->send("\r\n"));
    EXPECT_EQ(f.replyTo(*partial[0], 1000), kOk);
    EXPECT_EQ(f.replyTo(fifth, 1000), kOk);
    // A waiting one gets a deadline of its own when its turn comes; the rest are cut at theirs.
    for (size_t i = 1; i < partial.size(); ++i) {
        EXPECT_TRUE(pumpUntil([&] { return partial[i]->drain(); }, 3000));
        EXPECT_TRUE(partial[i]->received.isEmpty());
    }
    EXPECT_EQ(f.server->readingConnections(), 0);
}

TEST(WebServer, DripFedConnectionsFromOtherAddressesNeverHoldUpAnAnswer)
{
    ServerFixture f;
    f.server->setDeadlineMs(3000);
    f.server->startWebServer();
    // 1,000 slow clients, four from each of 250 addresses: every buffer is taken, and more than
    // the table holds. Each is two descriptors here: an ordinary user's soft limit (often 1024)
    // is raised as far as the hard one allows.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    const int count = std::min<int>(1000, static_cast<int>((files.rlim_cur - 100) / 2) / 4 * 4);
    if (count < 4 * ReceiveBuffers::kSlots)
        GTEST_SKIP() << "too few file descriptors for the slow clients";
    std::vector<std::unique_ptr<Client>> drips;
    for (int i = 0; i < count; ++i) {
        drips.push_back(std::make_unique<Client>(f.port, 3 + i / 4));
        ASSERT_TRUE(drips.back()->send("GET / HTTP/1.0\r\n"));
    }
    ASSERT_TRUE(pumpUntil([&] { return f.server->readingConnections() == ReceiveBuffers::kSlots; }, 3000));
    EXPECT_LE(f.server->openConnections(), WebServer::kMaxConnections);

    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    while (clock.elapsed() < 4000) {  // past the deadline of the slow ones
        for (auto& d : drips)
            d->send("X: 1\r\n");
        QElapsedTimer one;
        one.start();
        Client get(f.port, 2);
        ASSERT_TRUE(get.send(kGet));
        EXPECT_EQ(f.replyTo(get, 2000), kOk);
        // A form whose body comes in a second segment needs more than one look, and no buffer.
        Client post(f.port, 2);
        ASSERT_TRUE(post.send("POST /config HTTP/1.0\r\nContent-Length: 10\r\n\r\n"));
        pumpFor(50);
        ASSERT_TRUE(post.send("WriteLog=1"));
        EXPECT_EQ(f.replyTo(post, 2000), kOk);
        EXPECT_LT(one.elapsed(), 1000);
        ++rounds;
        pumpFor(200);
    }
    EXPECT_GE(rounds, 5);
    for (auto& d : drips)
        EXPECT_TRUE(pumpUntil([&] { return d->drain(); }, 3000)) << "cut at the deadline";
    EXPECT_EQ(f.handler.requests.size(), 2 * rounds);
    EXPECT_EQ(f.server->readingConnections(), 0);
}

TEST(WebServer, AFullTableMakesRoomFromTheAddressThatHoldsTheMost)
{
    ServerFixture f;
    f.server->setConnectionLimit(8);
    f.server->startWebServer();
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 7; ++i) {
        flood.push_back(std::make_unique<Client>(f.port, 7));
        ASSERT_TRUE(pumpUntil([&] { return f.server->openConnections() == i + 1; }, 2000));
    }
    Client quiet(f.port, 8);
    ASSERT_TRUE(pumpUntil([&] { return f.server->openConnections() == 8; }, 2000));
    Client admin(f.port, 2);
    ASSERT_TRUE(admin.send(kGet));
    EXPECT_EQ(f.replyTo(admin), kOk);
    EXPECT_TRUE(pumpUntil([&] { return flood[0]->drain(); }, 1000)) << "the oldest of the seven went";
    EXPECT_FALSE(quiet.drain());
    for (size_t i = 1; i < flood.size(); ++i)
        EXPECT_FALSE(flood[i]->drain());
}

TEST(WebServer, AConnectionOutlivesEveryCallMadeForIt)
{
    ServerFixture f;
    f.server->setDeadlineMs(1000);
    f.server->startWebServer();
    // While the first request is answered, events run (as in a stop's wait): its peer leaves,
    // and another request is answered inside.
    Client first(f.port);
    Client second(f.port, 3);
    int calls = 0;
    f.handler.answer = [&](HttpConnection& c) {
        if (calls++ == 0) {
            first.close();
            second.send(kGet);
            pumpUntil([&] { return second.drain(); }, 2000);
            pumpFor(100);
        }
        c.send(kOk);
        c.close();
        c.send("late");
        c.close();
    };
    ASSERT_TRUE(first.send(kGet));
    ASSERT_TRUE(pumpUntil([&] { return calls == 2; }, 3000));
    EXPECT_EQ(second.received, kOk);
    EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 2000));

    // A kept connection: answered later, ignored once its peer left, cut if never answered,
    // and harmless after the server has gone.
    std::map<QString, std::shared_ptr<HttpConnection>> kept;
    f.handler.answer = [&](HttpConnection& c) { kept[clientAddress(c)] = c.keep(); };
    Client later(f.port, 4);
    Client gone(f.port, 5);
    Client never(f.port, 6);
    for (Client* c : {&later, &gone, &never})
        ASSERT_TRUE(c->send(kGet));
    ASSERT_TRUE(pumpUntil([&] { return kept.size() == 3; }, 2000));
    pumpFor(100);
    EXPECT_FALSE(later.drain()) << "not closed for the handler";
    kept["127.0.0.4"]->send(kOk);
    kept["127.0.0.4"]->close();
    EXPECT_EQ(f.replyTo(later), kOk);
    gone.close();
    pumpFor(200);
    kept["127.0.0.5"]->send(kOk);
    kept["127.0.0.5"]->close();
    EXPECT_TRUE(pumpUntil([&] { return never.drain(); }, 2500));
    EXPECT_TRUE(never.received.isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 2000));

    Client open(f.port, 7);
    ASSERT_TRUE(open.send(kGet));
    ASSERT_TRUE(pumpUntil([&] { return kept.size() == 4; }, 2000));
    f.server.reset();
    for (auto& [address, connection] : kept) {
        connection->send(kOk);
        connection->close();
    }
    kept.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WebServer, HostileClientsLeakNothingAndTheNextRequestIsServed)
{
    const int before = openDescriptors();
    {
        ServerFixture f;
        f.server->setDeadlineMs(1000);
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
        EXPECT_EQ(f.replyTo(good, 5000), kOk);
        EXPECT_EQ(f.handler.requests.size(), 1);
        EXPECT_TRUE(pumpUntil([&] { return f.server->openConnections() == 0; }, 5000));
        pumpFor(100);
        EXPECT_GT(ticks, 10) << "timers kept running";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(WebServer, ARepliesHeadGetsTheLengthOfItsBody)
{
    const struct {
        QByteArray reply;
        QByteArray framed;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>x</p>", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n\r\n<p>x</p>"},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n\r\n", "HTTP/1.0 401 Unauthorized\r\nContent-Length: 2\r\n\r\n\r\n"},
        {"HTTP/1.0 200 OK\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
        // One already there, in any case, is the sender's.
        {"HTTP/1.0 200 OK\r\ncontent-LENGTH: 1\r\n\r\nab", "HTTP/1.0 200 OK\r\ncontent-LENGTH: 1\r\n\r\nab"},
        // Not a whole head: nothing to frame.
        {"HTTP/1.0 200 OK\r\n", "HTTP/1.0 200 OK\r\n"},
        {"<html>\r\n\r\n</html>", "<html>\r\n\r\n</html>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withContentLength(c.reply), c.framed) << c.reply.constData();
}
