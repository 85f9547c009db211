// The UDP endpoints of the server process, from the /proc socket tables, and the walk that
// probes them one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

struct QueryTarget;

enum class SocketProtocol { Udp, Tcp };

/// One row of /proc/net/udp, udp6, tcp or tcp6.
struct SocketEntry {
    QString address;   // local address: dotted quad, or IPv6 text ("::1"); v4-mapped as dotted quad
    quint16 port = 0;  // local port
    int state = 0;     // the kernel's socket state (UDP: 7 unconnected, 1 connected; TCP: 10 listening)
    quint64 inode = 0;
};

/// The rows of one /proc/net socket table (`text` is the whole file, header included). Rows that
/// do not have the kernel's shape are skipped.
std::vector<SocketEntry> parseProcNetSockets(const QByteArray& text);

/// Where to send a query for a socket bound to `address`: the IPv4 wildcard is "127.0.0.1",
/// the IPv6 one "::1".
QString queryAddressFor(const QString& address);

/// `pid` and all its descendants, from the parent ids in `<procRoot>/<n>/stat`.
std::vector<qint64> processTree(const QString& procRoot, qint64 pid);

/// The paths of the executables that `pid` and its descendants run (`<procRoot>/<n>/exe`), each
/// once, the server's first. A process whose link cannot be read (gone, another user's) is left out.
QStringList runningExecutables(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

/// The socket inodes held by `pids`, from the "socket:[n]" links in `<procRoot>/<pid>/fd`.
/// A process that has gone is skipped. False when a process's fd folder cannot be read.
bool collectSocketInodes(const QString& procRoot, const std::vector<qint64>& pids,
                         std::set<quint64>& inodes);

struct UdpEndpoint {
    QString address;  // where to send: wildcards already mapped to loopback
    quint16 port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

enum class PortSearchStatus {
    Found,      // `endpoints` lists what was found (maybe nothing)
    LimitUser,  // the server's fds could not be read: lacking the rights, nothing searched
};

struct PortSearchResult {
    PortSearchStatus status = PortSearchStatus::Found;
    std::vector<UdpEndpoint> endpoints;  // in table order (udp, then udp6), each once
};

/// The port search: the UDP endpoints held by `serverPid` and its descendants. `procRoot` is
/// "/proc" except in tests.
PortSearchResult findServerUdpEndpoints(qint64 serverPid, const QString& procRoot = QStringLiteral("/proc"));

/// The log line of the LimitUser outcome.
inline constexpr char kLimitUserLog[] = "Query Scan Failure - Limit user";

/// Applies a LimitUser outcome to the query target (host "Scan Failed:", port "Not Admin") and
/// returns the line to log; empty text for any other outcome.
QString applyPortSearchStatus(PortSearchStatus status, QueryTarget& target);

/// The `portSearchTimer` walk over the server's UDP endpoints. The engine calls `setTable` after a
/// Found search and `probeNextEndpoint` every 150 ms while the timer runs.
class PortSearchWalk {
public:
    enum class Tick {
        Skipped,  // busy, or no table: nothing done
        Sent,     // one query handed to the send function
        Stopped,  // the port is no longer "SCAN": the engine stops the timer; the table is gone
    };

    /// Replaces the table; the walk position carries over, as one search follows another.
    void setTable(std::vector<UdpEndpoint> endpoints);

    /// One tick. `queryPort` is the query port text; `send` is called (at most once) with the
    /// next endpoint, cycling through the table, while the busy flag is set.
    Tick probeNextEndpoint(const QString& queryPort, const std::function<void(const UdpEndpoint&)>& send);

    /// True while a tick runs; the control-file check skips its work meanwhile.
    bool busy() const { return m_busy; }
    bool hasTable() const { return !m_table.empty(); }

private:
    std::vector<UdpEndpoint> m_table;
    std::size_t m_walk = 0;
    bool m_busy = false;
};
