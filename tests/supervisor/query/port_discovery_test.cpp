// Port search over /proc: socket table parsing, a fake process tree, the real /proc, and the walk.
#include "supervisor/query/port_discovery.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "supervisor/query/query_target.h"
#include "tests/qt_printers.h"

void PrintTo(const UdpEndpoint& e, std::ostream* os)
{
    *os << e.address.toStdString() << ':' << e.port;
}

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The kernel's columns after the addresses, the same for every row here.
QByteArray row(const char* local, const char* remote, const char* state, const char* inode)
{
    return QByteArray("   0: ") + local + ' ' + remote + ' ' + state
         + " 00000000:00000000 00:00000000 00000000     0        0 " + inode + " 2 0000000000000000 0";
}

constexpr char kZero4[] = "00000000:0000";
constexpr char kZero6[] = "00000000000000000000000000000000:0000";

TEST(PortProcNet, ParsesKernelRows)
{
    const struct {
        QByteArray line;
        bool parsed;
        const char* address;
        int port;
        int state;
        quint64 inode;
    } cases[] = {
        {row("0100007F:6987", kZero4, "07", "12345"), true, "127.0.0.1", 27015, 7, 12345},
        {row("0500000A:6914", "0100000A:0FA1", "01", "7"), true, "10.0.0.5", 26900, 1, 7},
        {row("00000000:6987", kZero4, "0A", "99"), true, "0.0.0.0", 27015, 10, 99},  // a tcp row
        {row("00000000000000000000000001000000:0035", kZero6, "07", "23456"), true, "::1", 53, 7, 23456},
        {row("00000000000000000000000000000000:6987", kZero6, "07", "1"), true, "::", 27015, 7, 1},
        {row("0000000000000000FFFF00000100007F:6988", kZero6, "07", "2"), true, "127.0.0.1", 27016, 7, 2},
        {row("B80D0120000000000000000001000000:6989", kZero6, "0A", "3"), true, "2001:db8::1", 27017, 10, 3},
        {"   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops",
         false, "", 0, 0, 0},
        {"   0: 0100007F:6987 00000000:0000 07", false, "", 0, 0, 0},                   // cut short
        {row("0100007:6987", kZero4, "07", "1"), false, "", 0, 0, 0},                 // seven hex digits
        {row("0100007G:6987", kZero4, "07", "1"), false, "", 0, 0, 0},                // not hex
        {row("0100007F:10000", kZero4, "07", "1"), false, "", 0, 0, 0},               // port above 65535
        {row("0100007F", kZero4, "07", "1"), false, "", 0, 0, 0},                     // no port
        {row("0100007F:6987", kZero4, "07", "x1"), false, "", 0, 0, 0},               // bad inode
        {"", false, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::vector<SocketEntry> got = parseProcNetSockets(c.line);
        ASSERT_EQ(got.size(), c.parsed ? 1u : 0u);
        if (!c.parsed)
            continue;
        EXPECT_EQ(got[0].address, q(c.address));
        EXPECT_EQ(got[0].port, c.port);
        EXPECT_EQ(got[0].state, c.state);
        EXPECT_EQ(got[0].inode, c.inode);
    }
}

TEST(PortProcNet, ParsesWholeFileWithHeaderAndCrLf)
{
    const QByteArray text = "  sl  local_address rem_address   st\n" + row("0100007F:6987", kZero4, "07", "5") + "\r\n"
                          + row("00000000:0035", kZero4, "07", "6") + "\n";
    const std::vector<SocketEntry> got = parseProcNetSockets(text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].inode, 5u);
    EXPECT_EQ(got[1].inode, 6u);
    EXPECT_EQ(queryAddressFor(got[1].address), q("127.0.0.1"));
    EXPECT_EQ(queryAddressFor(q("::")), q("::1"));  // may be IPv6 only
    EXPECT_EQ(queryAddressFor(q("10.0.0.5")), q("10.0.0.5"));
}

// A /proc tree in a temporary folder: processes with a stat file and fd links, and socket tables.
class FakeProc {
public:
    FakeProc() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }

    void process(int pid, const char* comm, int ppid, const std::vector<const char*>& fdTargets)
    {
        const QString folder = root() + QStringLiteral("/%1").arg(pid);
        QDir().mkpath(folder + QStringLiteral("/fd"));
        write(folder + QStringLiteral("/stat"),
              QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 4194560").arg(pid).arg(q(comm)).arg(ppid).toUtf8());
        int fd = 3;
        for (const char* target : fdTargets) {
            const QByteArray link = QFile::encodeName(folder + QStringLiteral("/fd/%1").arg(fd++));
            EXPECT_EQ(::symlink(target, link.constData()), 0);
        }
    }

    // The link /proc/<pid>/exe, to the program the process runs.
    void exe(int pid, const char* program)
    {
        const QByteArray link = QFile::encodeName(root() + QStringLiteral("/%1/exe").arg(pid));
        EXPECT_EQ(::symlink(program, link.constData()), 0);
    }

    void table(const char* name, const std::vector<QByteArray>& rows)
    {
        QByteArray text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        for (const QByteArray& r : rows)
            text += r + '\n';
        QDir().mkpath(root() + QStringLiteral("/net"));
        write(root() + QStringLiteral("/net/") + q(name), text);
    }

private:
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir m_dir;
};

// A server (100) with a child (101) and grandchild (102) holding sockets, and an unrelated process.
void buildServerTree(FakeProc& proc)
{
    proc.process(1, "init", 0, {});
    proc.process(100, "srcds_linux", 1, {"socket:[1001]", "socket:[1002]", "/dev/null", "pipe:[1009]"});
    proc.process(101, "odd (name) S 1", 100, {"socket:[1003]", "socket:[1004]", "socket:[1006]"});
    proc.process(102, "helper", 101, {"socket:[1005]"});
    proc.process(200, "other", 1, {"socket:[2001]"});
    proc.table("udp", {
        row("00000000:6987", kZero4, "07", "1001"),   // 0.0.0.0:27015
        row("00000000:6988", kZero4, "07", "2001"),   // another process's
        row("0500000A:6914", kZero4, "07", "1005"),   // 10.0.0.5:26900, the grandchild's
    });
    proc.table("udp6", {
        row("00000000000000000000000000000000:6987", kZero6, "07", "1003"),  // [::]:27015, asked at ::1
        row("0000000000000000FFFF00000100007F:698C", kZero6, "07", "1004"),  // v4-mapped :27020
        row("00000000000000000000000001000000:698D", kZero6, "07", "1006"),  // [::1]:27021
    });
    proc.table("tcp", {row("00000000:6987", kZero4, "0A", "1002")});
}

TEST(PortSearch, FindsUdpEndpointsOfServerAndDescendants)
{
    FakeProc proc;
    buildServerTree(proc);

    std::vector<qint64> tree = processTree(proc.root(), 100);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, (std::vector<qint64>{100, 101, 102}));

    const PortSearchResult got = findServerUdpEndpoints(100, proc.root());
    EXPECT_EQ(got.status, PortSearchStatus::Found);
    const std::vector<UdpEndpoint> want = {
        {q("127.0.0.1"), 27015}, {q("10.0.0.5"), 26900}, {q("::1"), 27015}, {q("127.0.0.1"), 27020}, {q("::1"), 27021},
    };
    EXPECT_EQ(got.endpoints, want);  // the TCP socket and the other process are left out

    const PortSearchResult child = findServerUdpEndpoints(102, proc.root());
    EXPECT_EQ(child.endpoints, (std::vector<UdpEndpoint>{{q("10.0.0.5"), 26900}}));
}

TEST(PortSearch, RunningExecutablesAreTheServersAndItsDescendants)
{
    FakeProc proc;
    buildServerTree(proc);
    proc.exe(100, "/bin/dash");                          // a launcher script's shell
    proc.exe(101, "/srv/game/srcds_linux (deleted)");    // replaced on disk by an update
    proc.exe(200, "/usr/lib/ioquake3/ioq3ded");          // not the server's
    // 102 has no readable link (another user's process): left out, the others still count.
    proc.process(103, "dash", 100, {});
    proc.exe(103, "/bin/dash");

    EXPECT_EQ(runningExecutables(100, proc.root()), (QStringList{q("/bin/dash"), q("/srv/game/srcds_linux")}));
    EXPECT_EQ(runningExecutables(101, proc.root()), QStringList{q("/srv/game/srcds_linux")});
    EXPECT_TRUE(runningExecutables(4242, proc.root()).isEmpty());
    EXPECT_TRUE(runningExecutables(0, proc.root()).isEmpty());
}

TEST(PortSearch, GoneServerFindsNothing)
{
    FakeProc proc;
    buildServerTree(proc);
    const PortSearchResult got = findServerUdpEndpoints(4242, proc.root());
    EXPECT_EQ(got.status, PortSearchStatus::Found);
    EXPECT_TRUE(got.endpoints.empty());
}

TEST(PortSearch, UnreadableFdsGiveLimitUser)
{
    const struct {
        const char* what;
        int pid;  // whose fds cannot be read
        bool byMode;
    } cases[] = {
        {"server fd folder without permissions", 100, true},
        {"child fd folder without permissions", 102, true},
        {"server fd folder that is no folder", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.byMode && geteuid() == 0)
            continue;  // permissions do not stop root
        FakeProc proc;
        buildServerTree(proc);
        const QString fd = proc.root() + QStringLiteral("/%1/fd").arg(c.pid);
        if (c.byMode) {
            ASSERT_EQ(::chmod(QFile::encodeName(fd).constData(), 0), 0);
        } else {
            ASSERT_TRUE(QDir(fd).removeRecursively());
            QFile file(fd);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const PortSearchResult got = findServerUdpEndpoints(100, proc.root());
        EXPECT_EQ(got.status, PortSearchStatus::LimitUser);
        EXPECT_TRUE(got.endpoints.empty());
        if (c.byMode)
            ::chmod(QFile::encodeName(fd).constData(), 0700);  // so the folder can be removed
    }

    QueryTarget target{q("127.0.0.1"), q("SCAN"), 18, 0};
    EXPECT_EQ(applyPortSearchStatus(PortSearchStatus::LimitUser, target), q("Query Scan Failure - Limit user"));
    EXPECT_EQ(target.host, q("Scan Failed:"));
    EXPECT_EQ(target.port, q("Not Admin"));

    QueryTarget found{q("127.0.0.1"), q("SCAN"), 18, 0};
    EXPECT_EQ(applyPortSearchStatus(PortSearchStatus::Found, found), QString());
    EXPECT_EQ(found.port, q("SCAN"));
}

TEST(PortSearch, FindsOwnSocketsInRealProc)
{
    QUdpSocket local;
    QUdpSocket any;
    ASSERT_TRUE(local.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(any.bind(QHostAddress::AnyIPv4, 0));
    const PortSearchResult got = findServerUdpEndpoints(QCoreApplication::applicationPid());
    ASSERT_EQ(got.status, PortSearchStatus::Found);
    const auto has = [&](quint16 port) {
        return std::find(got.endpoints.begin(), got.endpoints.end(), UdpEndpoint{q("127.0.0.1"), port})
            != got.endpoints.end();
    };
    EXPECT_TRUE(has(local.localPort()));
    EXPECT_TRUE(has(any.localPort()));  // bound to all interfaces: queried at 127.0.0.1
}

struct WalkRecorder {
    PortSearchWalk walk;
    std::vector<quint16> sent;

    PortSearchWalk::Tick tick(const char* port)
    {
        return walk.probeNextEndpoint(q(port), [this](const UdpEndpoint& e) { sent.push_back(e.port); });
    }
};

TEST(PortScanWalk, CyclesThroughEndpointsWhileScanning)
{
    WalkRecorder r;
    EXPECT_EQ(r.tick("SCAN"), PortSearchWalk::Tick::Skipped);  // no table yet
    r.walk.setTable({{q("127.0.0.1"), 27015}, {q("127.0.0.1"), 26900}});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.tick("SCAN"), PortSearchWalk::Tick::Sent);
    EXPECT_EQ(r.sent, (std::vector<quint16>{27015, 26900, 27015, 26900, 27015}));
}

TEST(PortScanWalk, StopsOnceThePortIsKnownThenIdles)
{
    for (const char* port : {"27015", "SCANFAILED", "Not Admin"}) {
        SCOPED_TRACE(port);
        WalkRecorder r;
        r.walk.setTable({{q("127.0.0.1"), 27015}});
        EXPECT_EQ(r.tick(port), PortSearchWalk::Tick::Stopped);
        EXPECT_FALSE(r.walk.hasTable());
        EXPECT_EQ(r.tick("SCAN"), PortSearchWalk::Tick::Skipped);
        EXPECT_TRUE(r.sent.empty());
    }
}

TEST(PortScanWalk, TickDuringATickReturnsAtOnce)
{
    PortSearchWalk walk;
    walk.setTable({{q("127.0.0.1"), 1}, {q("127.0.0.1"), 2}});
    std::vector<quint16> sent;
    PortSearchWalk::Tick inner = PortSearchWalk::Tick::Sent;
    bool busyInside = false;
    walk.probeNextEndpoint(q("SCAN"), [&](const UdpEndpoint& e) {
        sent.push_back(e.port);
        busyInside = walk.busy();
        inner = walk.probeNextEndpoint(q("SCAN"), [&](const UdpEndpoint& n) { sent.push_back(n.port); });
    });
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(inner, PortSearchWalk::Tick::Skipped);
    EXPECT_FALSE(walk.busy());
    EXPECT_EQ(sent, (std::vector<quint16>{1}));
}

}  // namespace
