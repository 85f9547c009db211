// Port search over /proc: socket tables, the server's process tree and its socket fds.
#include "supervisor/query/port_discovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include <dirent.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include "supervisor/query/query_target.h"

namespace {

bool parseHex(const QByteArray& text, quint64& value)
{
    if (text.isEmpty() || text.size() > 16)
        return false;
    bool ok = false;
    value = text.toULongLong(&ok, 16);
    return ok;
}

QString dottedQuad(const unsigned char* b)
{
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// The kernel prints each 32-bit word of the address as a host-order number, so the bytes come
// back by storing the number in host order again.
bool decodeAddress(const QByteArray& hex, QString& address)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16] = {};
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        quint64 value = 0;
        if (!parseHex(hex.mid(word * 8, 8), value))
            return false;
        const auto v32 = static_cast<quint32>(value);
        std::memcpy(bytes + word * 4, &v32, 4);
    }
    if (hex.size() == 8) {
        address = dottedQuad(bytes);
        return true;
    }
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        address = dottedQuad(bytes + 12);
        return true;
    }
    Q_IPV6ADDR v6;
    std::memcpy(v6.c, bytes, 16);
    address = QHostAddress(v6).toString();
    return true;
}

bool parseRow(const QByteArray& line, SocketEntry& entry)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 10 || !fields[0].endsWith(':'))
        return false;
    const QByteArray& local = fields[1];
    const qsizetype colon = local.indexOf(':');
    quint64 port = 0;
    quint64 state = 0;
    quint64 inode = 0;
    if (colon < 0 || !decodeAddress(local.left(colon), entry.address) || !parseHex(local.mid(colon + 1), port)
        || port > 0xFFFF || !parseHex(fields[3], state) || state > 0xFF)
        return false;
    bool ok = false;
    inode = fields[9].toULongLong(&ok, 10);
    if (!ok)
        return false;
    entry.port = static_cast<quint16>(port);
    entry.state = static_cast<int>(state);
    entry.inode = inode;
    return true;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The parent id from a stat line "pid (comm) state ppid ...", where comm may hold anything.
bool parentOf(const QByteArray& stat, qint64& ppid)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return false;
    bool ok = false;
    ppid = fields[1].toLongLong(&ok);
    return ok;
}

// The inode of a "socket:[n]" link target; 0 for anything else.
quint64 socketInode(const char* target)
{
    static const char kPrefix[] = "socket:[";
    const std::size_t prefix = sizeof kPrefix - 1;
    const std::size_t size = std::strlen(target);
    if (size <= prefix + 1 || std::strncmp(target, kPrefix, prefix) != 0 || target[size - 1] != ']')
        return 0;
    bool ok = false;
    const quint64 inode = QByteArray(target + prefix, static_cast<qsizetype>(size - prefix - 1)).toULongLong(&ok);
    return ok ? inode : 0;
}

}  // namespace

std::vector<SocketEntry> parseProcNetSockets(const QByteArray& text)
{
    std::vector<SocketEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        SocketEntry entry;
        if (parseRow(line, entry))
            entries.push_back(entry);
    }
    return entries;
}

QString queryAddressFor(const QString& address)
{
    if (address == QLatin1String("0.0.0.0"))
        return QStringLiteral("127.0.0.1");
    // An IPv6 wildcard may be IPv6 only (IPV6_V6ONLY): its loopback reaches it either way.
    if (address == QLatin1String("::"))
        return QStringLiteral("::1");
    return address;
}

std::vector<qint64> processTree(const QString& procRoot, qint64 pid)
{
    std::multimap<qint64, qint64> children;
    const QStringList names = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 child = name.toLongLong(&ok);
        qint64 parent = 0;
        if (ok && child > 0 && parentOf(readWhole(procRoot + QLatin1Char('/') + name + QStringLiteral("/stat")), parent))
            children.emplace(parent, child);
    }
    std::vector<qint64> tree{pid};
    std::set<qint64> seen{pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) {
            if (seen.insert(it->second).second)
                tree.push_back(it->second);
        }
    }
    return tree;
}

QStringList runningExecutables(qint64 pid, const QString& procRoot)
{
    QStringList paths;
    if (pid <= 0)
        return paths;
    for (const qint64 n : processTree(procRoot, pid)) {
        const QByteArray link = QFile::encodeName(procRoot + QLatin1Char('/') + QString::number(n) + QStringLiteral("/exe"));
        char target[4096];
        const ssize_t size = ::readlink(link.constData(), target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target)
            continue;
        QString path = QFile::decodeName(QByteArray(target, size));
        // A program replaced on disk while it runs (an update) still is that program.
        if (path.endsWith(QLatin1String(" (deleted)")))
            path.chop(10);
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

bool collectSocketInodes(const QString& procRoot, const std::vector<qint64>& pids, std::set<quint64>& inodes)
{
    for (const qint64 pid : pids) {
        const QByteArray folder = QFile::encodeName(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/fd"));
        DIR* dir = opendir(folder.constData());
        if (!dir) {
            if (errno == ENOENT)
                continue;  // the process ended meanwhile
            return false;
        }
        while (const dirent* item = readdir(dir)) {
            if (item->d_name[0] == '.')
                continue;
            char target[128];
            const ssize_t size = readlinkat(dirfd(dir), item->d_name, target, sizeof target - 1);
            if (size <= 0)
                continue;
            target[size] = '\0';
            if (const quint64 inode = socketInode(target))
                inodes.insert(inode);
        }
        closedir(dir);
    }
    return true;
}

PortSearchResult findServerUdpEndpoints(qint64 serverPid, const QString& procRoot)
{
    PortSearchResult result;
    std::set<quint64> inodes;
    if (!collectSocketInodes(procRoot, processTree(procRoot, serverPid), inodes)) {
        result.status = PortSearchStatus::LimitUser;
        return result;
    }
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        for (const SocketEntry& entry : parseProcNetSockets(readWhole(procRoot + QLatin1String(table)))) {
            if (entry.inode == 0 || !inodes.count(entry.inode))
                continue;
            const UdpEndpoint endpoint{queryAddressFor(entry.address), entry.port};
            if (std::find(result.endpoints.begin(), result.endpoints.end(), endpoint) == result.endpoints.end())
                result.endpoints.push_back(endpoint);
        }
    }
    return result;
}

QString applyPortSearchStatus(PortSearchStatus status, QueryTarget& target)
{
    if (status != PortSearchStatus::LimitUser)
        return {};
    target.host = QStringLiteral("Scan Failed:");
    target.port = QStringLiteral("Not Admin");
    return QString::fromLatin1(kLimitUserLog);
}

void PortSearchWalk::setTable(std::vector<UdpEndpoint> endpoints)
{
    m_table = std::move(endpoints);
}

PortSearchWalk::Tick PortSearchWalk::probeNextEndpoint(const QString& queryPort,
                                                  const std::function<void(const UdpEndpoint&)>& send)
{
    if (m_busy || m_table.empty())
        return Tick::Skipped;
    m_busy = true;
    Tick tick = Tick::Sent;
    if (queryPort == QLatin1String(kPortScan)) {
        if (m_walk >= m_table.size())
            m_walk = 0;
        const UdpEndpoint endpoint = m_table[m_walk];  // a copy: `send` may run other handlers
        if (send)
            send(endpoint);
    } else {
        m_table.clear();
        m_walk = 0;
        tick = Tick::Stopped;
    }
    m_busy = false;
    ++m_walk;
    return tick;
}
