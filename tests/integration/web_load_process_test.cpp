// The web page under load with the real supervisor: it lives, the administrator is answered
// within the deadline, and a killed server is relaunched at once meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

using Clock = std::chrono::steady_clock;

/// A connected socket from 127.0.0.<from>, or -1.
int connectFrom(int from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<quint32>(from));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Sends the request and reads until the server closes; what came by then, or by `limitMs`.
QByteArray exchange(int from, quint16 port, const QByteArray& request, int limitMs)
{
    const int fd = connectFrom(from, port);
    if (fd < 0)
        return {};
    QByteArray reply;
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        char buf[16384];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, n);
        }
    }
    ::close(fd);
    return reply;
}

const QByteArray kAdminGet = "GET / HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n";  // admin:secret

bool isIncludePage(const QByteArray& reply)
{
    return reply.startsWith("HTTP/1.0 200 OK\r\n") && reply.count("<li>included part</li>") == 8;
}

/// Client threads, stopped and joined however the test ends.
struct LoadThreads {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    ~LoadThreads() { join(); }
    void join()
    {
        stop = true;
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
    }
};

/// A zelt the supervisor runs other than `old`, once it has been started.
qint64 newServerOf(qint64 supervisor, qint64 old)
{
    for (qint64 child : childrenOf(supervisor))
        if (child != old && !processGone(child) && commandLineOf(child).contains("zelt"))
            return child;
    return 0;
}

}  // namespace

TEST(WebLoadProcess, IncludePageUnderLoadKeepsTheSupervisorTheAdministratorAndTheRelaunch)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("load"));
    const quint16 port = freePort();
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(QStringLiteral("template.html"),
          "<html><body><ul>\n" + QByteArray("*TKINCLUDE=inc1.html*\n").repeated(8) + "</ul></body></html>\n");
    write(QStringLiteral("inc1.html"), "<li>included part</li>");
    write(QStringLiteral("wwwconfig.cfg"), "PORT " + QByteArray::number(port) + "\r\nUSER admin secret 2047\r\nRUN "
                                               + QFile::encodeName(binDir()) + "/zelt -game load\r\n");
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless")});
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] { return (server = serverPidFrom(folder)) > 0; }, 15000)) << tk.output().constData();
    ServerCleanup cleanup;
    cleanup.add(server);
    ASSERT_TRUE(isIncludePage(exchange(2, port, kAdminGet, 10000)));
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();

    LoadThreads load;
    const std::atomic<bool>& stop = load.stop;
    std::atomic<int> pages{0};
    std::atomic<int> failures{0};
    // 32 clients from 127.0.0.1, one request after the other each.
    for (int i = 0; i < 32; ++i) {
        load.threads.emplace_back([&] {
            while (!stop) {
                if (isIncludePage(exchange(1, port, kAdminGet, 15000)))
                    ++pages;
                else
                    ++failures;
            }
        });
    }
    // 25 sockets that send a header line every 2 s, four to an address (127.0.0.10 to .16); one
    // the server cuts is opened again.
    std::atomic<int> cuts{0};
    load.threads.emplace_back([&] {
        std::vector<int> drips(25, -1);
        while (!stop) {
            for (size_t i = 0; i < drips.size(); ++i) {
                if (drips[i] >= 0 && ::send(drips[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) != 11) {
                    ::close(drips[i]);
                    drips[i] = -1;
                    ++cuts;
                }
                if (drips[i] < 0 && (drips[i] = connectFrom(10 + static_cast<int>(i) / 4, port)) >= 0)
                    ::send(drips[i], "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL);
            }
            for (int t = 0; t < 20 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : drips)
            if (fd >= 0)
                ::close(fd);
    });
    // 100 connections opened and closed at once, spread over the run, from 127.0.0.20 to .29.
    load.threads.emplace_back([&] {
        for (int i = 0; i < 100 && !stop; ++i) {
            const int fd = connectFrom(20 + i % 10, port);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(180));
        }
    });

    // The administrator, from 127.0.0.2, once a second for 20 s.
    std::vector<std::pair<qint64, QByteArray>> adminReplies;  // milliseconds taken, reply
    load.threads.emplace_back([&] {
        const auto start = Clock::now();
        for (int second = 0; second < 20 && !stop; ++second) {
            const auto asked = Clock::now();
            QByteArray reply = exchange(2, port, kAdminGet, 12000);
            adminReplies.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(),
                                      std::move(reply));
            std::this_thread::sleep_until(start + std::chrono::seconds(second + 1));
        }
    });
    // The server is killed on the way; the watchdog relaunches at once only a server that has run
    // a whole interval (5 s).
    qint64 relaunchMs = -1;
    qint64 next = 0;
    load.threads.emplace_back([&, supervisor = tk.pid()] {
        while (!stop && sinceLaunch.elapsed() < 6000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto killed = Clock::now();
        if (stop || ::kill(static_cast<pid_t>(server), SIGKILL) != 0)
            return;
        while ((next = newServerOf(supervisor, server)) == 0 && Clock::now() - killed < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        relaunchMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    });
    // Meanwhile the supervisor's output is taken in, so that its log never waits on a full pipe.
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 20500)
        tk.output();
    load.join();
    if (next > 0)
        cleanup.add(next);

    EXPECT_EQ(adminReplies.size(), 20u) << "the administrator waited past the deadline";
    qint64 slowestMs = 0;
    for (size_t second = 0; second < adminReplies.size(); ++second) {
        const auto& [ms, reply] = adminReplies[second];
        slowestMs = std::max(slowestMs, ms);
        EXPECT_TRUE(isIncludePage(reply)) << "second " << second << ": " << reply.left(200).constData();
        EXPECT_LT(ms, 10000) << "second " << second;
    }
    EXPECT_GT(next, 0) << "a server was relaunched";
    const bool alive = !processGone(tk.pid());
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    const QByteArray out = tk.output();
    EXPECT_TRUE(alive) << out.right(3000).constData();
    EXPECT_EQ(tk.exitCode(), 0) << out.right(3000).constData();
    EXPECT_FALSE(out.contains("Sanitizer")) << out.right(3000).constData();
    EXPECT_FALSE(out.contains("runtime error")) << out.right(3000).constData();
    EXPECT_GT(pages, 100);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(cuts, 0) << "the dripping sockets were cut at the deadline";
    // 50 ms is the goal; the bound leaves room for a sanitizer build on a loaded machine.
    EXPECT_LT(relaunchMs, 500);
    RecordProperty("relaunch_ms", static_cast<int>(relaunchMs));
    RecordProperty("slowest_admin_ms", static_cast<int>(slowestMs));
    RecordProperty("pages", pages.load());
    std::printf("relaunch %lld ms, slowest administrator reply %lld ms, %d pages, %d dripping sockets cut\n",
                static_cast<long long>(relaunchMs), static_cast<long long>(slowestMs), pages.load(), cuts.load());
}
