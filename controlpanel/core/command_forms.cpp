// tkcontrol's command-line forms.
#include "controlpanel/core/command_forms.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <QElapsedTimer>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "controlpanel/core/instance_facts.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/supervisors.h"
#include "common/about/program_info.h"
#include "supervisor/web/metrics.h"

namespace {

constexpr char16_t kKeptByteBase = 0xDC80;  // how textFromBytes keeps a byte that is no UTF-8
constexpr qint64 kLogTailBytes = 16384;

bool keptByte(char16_t u)
{
    return u >= kKeptByteBase && u <= kKeptByteBase + 0xFF;
}

bool controlCharacter(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

QString hexBytes(QStringView character)
{
    QString out;
    for (const char b : bytesFromText(character))
        out += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0'));
    return out;
}

// How a name is written where it must stay on one line: for the terminal or inside JSON.
enum class Escapes { Terminal, Json };

QString escaped(const QString& text, Escapes style)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (style == Escapes::Json) {
            if (u == '"' || u == '\\')
                out += QLatin1Char('\\') + c;
            else if (keptByte(u))  // the byte as Python's surrogateescape reads it back
                out += QStringLiteral("\\udc%1").arg(u - kKeptByteBase, 2, 16, QLatin1Char('0'));
            else if (c.isSurrogate())
                out += QStringLiteral("\\ufffd");
            else if (controlCharacter(u))
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        } else if (u == '\\') {
            out += QStringLiteral("\\\\");
        } else if (u == '\t' || u == '\n' || u == '\r' || u == 0x1b) {
            out += QLatin1Char('\\');
            out += QLatin1Char(u == '\t' ? 't' : u == '\n' ? 'n' : u == '\r' ? 'r' : 'e');
        } else if (keptByte(u)) {
            out += QStringLiteral("\\x%1").arg(u - kKeptByteBase, 2, 16, QLatin1Char('0'));
        } else if (controlCharacter(u) || c.isSurrogate()) {
            out += hexBytes(QStringView(&c, 1));
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9' ? u - '0' : u >= 'a' && u <= 'f' ? u - 'a' + 10 : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

QString pidText(qint64 pid)
{
    return pid > 0 ? QString::number(pid) : QStringLiteral("-");
}

QString jsonNumber(qint64 value)
{
    return value > 0 ? QString::number(value) : QStringLiteral("null");
}

const char* actionName(InstanceAction action)
{
    switch (action) {
    case InstanceAction::Start: return "start";
    case InstanceAction::Stop: return "stop";
    case InstanceAction::Disable: return "disable";
    case InstanceAction::Enable: return "enable";
    }
    return "";
}

// What one instance shows: every column of its line.
struct InstanceRow {
    QString name;
    bool disabled = false;
    bool running = false;
    qint64 supervisorPid = 0;  // 0: not known
    qint64 serverPid = 0;
    int port = 0;
    QString commandLine;
};

InstanceRow rowOf(InstanceTable& table, Supervisors& supervisors, int index)
{
    table.refreshRunning(index);
    const InstanceEntry& e = table.entry(index);
    InstanceRow row;
    row.name = table.name(index);
    row.disabled = table.disableFileExists(index);
    row.running = e.running;
    if (e.running)
        row.supervisorPid = e.supervisorPid.value_or(0) > 0 ? *e.supervisorPid : supervisors.folderHolder(e.folder.chopped(1));
    const qint64 server = table.serverPid(index);
    row.serverPid = server > 0 && supervisors.alive(server) ? server : 0;
    row.commandLine = table.commandLine(index);
    row.port = serverPortOf(row.commandLine);
    return row;
}

std::vector<int> byName(const InstanceTable& table)
{
    std::vector<int> order(static_cast<size_t>(table.count()));
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return table.name(a) < table.name(b); });
    return order;
}

QString jsonObject(const InstanceRow& row)
{
    auto text = [](const QString& s) { return QLatin1Char('"') + escaped(s, Escapes::Json) + QLatin1Char('"'); };
    return QStringLiteral("{\"name\": ") + text(row.name) + QStringLiteral(", \"enabled\": ")
        + (row.disabled ? QStringLiteral("false") : QStringLiteral("true")) + QStringLiteral(", \"state\": ")
        + text(row.running ? QStringLiteral("Running") : QStringLiteral("Stopped")) + QStringLiteral(", \"supervisor_pid\": ")
        + jsonNumber(row.supervisorPid) + QStringLiteral(", \"server_pid\": ") + jsonNumber(row.serverPid)
        + QStringLiteral(", \"port\": ") + jsonNumber(row.port) + QStringLiteral(", \"command_line\": ")
        + text(row.commandLine) + QLatin1Char('}');
}

// The newest entry of the instance's Tallowick.log; empty when there is none.
QString lastLogEntry(const QString& folder)
{
    const std::optional<QByteArray> log = readFileBytes(findFile(folder, QStringLiteral("Tallowick.log")));
    if (!log)
        return {};
    const QStringList lines = splitLines(log->right(kLogTailBytes));
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!lines.at(i).trimmed().isEmpty())
            return lines.at(i);
    return {};
}

}  // namespace

QString terminalText(const QString& text)
{
    return escaped(text, Escapes::Terminal);
}

QString textFromTerminal(const QString& typed)
{
    QByteArray bytes;
    const QByteArray raw = bytesFromText(typed);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c != '\\' || i + 1 >= raw.size()) {
            bytes += c;
            continue;
        }
        const char e = raw.at(++i);
        if (e == 'x' && i + 2 < raw.size() && hexDigit(QLatin1Char(raw.at(i + 1))) >= 0 && hexDigit(QLatin1Char(raw.at(i + 2))) >= 0) {
            bytes += static_cast<char>(hexDigit(QLatin1Char(raw.at(i + 1))) * 16 + hexDigit(QLatin1Char(raw.at(i + 2))));
            i += 2;
        } else {
            bytes += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'e' ? '\x1b' : e;
        }
    }
    return textFromBytes(bytes);
}

QString instanceLine(InstanceTable& table, Supervisors& supervisors, int index)
{
    const InstanceRow row = rowOf(table, supervisors, index);
    return QStringList{terminalText(row.name), row.disabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"),
                       row.running ? QStringLiteral("Running") : QStringLiteral("Stopped"), pidText(row.supervisorPid),
                       pidText(row.serverPid), pidText(row.port),
                       row.commandLine.isEmpty() ? QStringLiteral("-") : terminalText(row.commandLine)}
        .join(QLatin1Char('\t'));
}

int listInstances(InstanceTable& table, Supervisors& supervisors, bool json, QTextStream& out)
{
    // By name: the folder's own order means nothing to a reader.
    const std::vector<int> order = byName(table);
    if (json)
        out << '[';
    bool first = true;
    for (const int i : order) {
        if (json)
            out << (first ? "\n  " : ",\n  ") << jsonObject(rowOf(table, supervisors, i));
        else
            out << instanceLine(table, supervisors, i) << '\n';
        first = false;
    }
    if (json)
        out << (first ? "]\n" : "\n]\n");
    out.flush();
    return 0;
}

int printMetrics(InstanceTable& table, Supervisors& supervisors, QTextStream& out)
{
    std::vector<InstanceMetrics> all;
    for (const int i : byName(table)) {
        const InstanceRow row = rowOf(table, supervisors, i);
        const std::optional<QByteArray> bytes
            = row.running ? readFileBytes(findFile(table.entry(i).folder, QLatin1String(kMetricsFileName))) : std::nullopt;
        std::optional<InstanceMetrics> m = bytes ? parseMetricsRecord(*bytes) : std::nullopt;
        if (!m) {
            m.emplace();
            m->up = false;
            m->version = releaseText();
        }
        m->instance = row.name;
        all.push_back(std::move(*m));
    }
    out << QString::fromUtf8(metricsText(all));
    out.flush();
    return 0;
}

int actOnInstances(InstanceTable& table, Supervisors& supervisors, InstanceAction action, const QStringList& names,
                   const ActionWait& wait, QTextStream& out, QTextStream& err)
{
    int status = 0;
    std::vector<int> targets;
    for (const QString& name : names) {
        QString why;
        int index = table.resolve(name, wait.workingFolder, &why);
        // A name as --list shows it, with its escapes.
        if (const QString unescaped = textFromTerminal(name); index < 0 && unescaped != name) {
            QString unused;
            index = table.resolve(unescaped, wait.workingFolder, &unused);
        }
        if (index < 0) {
            err << "tkcontrol: " << terminalText(why) << '\n';
            status = 1;
        } else if (std::find(targets.begin(), targets.end(), index) == targets.end()) {
            targets.push_back(index);
        }
    }

    // A stop is done when the supervisor and the server it named have both gone.
    std::map<int, qint64> servers;
    std::vector<int> pending;
    for (const int i : targets) {
        table.refreshRunning(i);
        table.refreshDisabled(i);
        const InstanceEntry& e = table.entry(i);
        int failed = 0;
        switch (action) {
        case InstanceAction::Start:
            if (!e.running)
                failed = table.startSupervisor(i);
            break;
        case InstanceAction::Stop:
            if (e.running) {
                servers[i] = table.serverPid(i);
                failed = table.shutDownSupervisor(i);
            }
            break;
        case InstanceAction::Disable: failed = table.disableInstance(i); break;
        case InstanceAction::Enable: failed = table.enableInstance(i); break;
        }
        if (failed != 0) {
            err << "tkcontrol: cannot " << actionName(action) << ' ' << terminalText(table.name(i)) << ": "
                << std::strerror(failed) << '\n';
            status = 1;
        } else {
            pending.push_back(i);
        }
    }

    // A start is done when the server runs; a supervisor that was seen and is gone again will
    // not start one.
    std::set<int> seenRunning;
    std::set<int> ended;
    auto serverRuns = [&](int i) {
        const qint64 server = table.serverPid(i);
        return server > 0 && supervisors.alive(server);
    };
    auto reached = [&](int i) {
        table.refreshRunning(i);
        const InstanceEntry& e = table.entry(i);
        switch (action) {
        case InstanceAction::Start:
            if (e.running)
                seenRunning.insert(i);
            else if (seenRunning.count(i) > 0)
                ended.insert(i);
            return e.running && serverRuns(i);
        case InstanceAction::Stop: {
            const auto server = servers.find(i);
            return !e.running && (server == servers.end() || server->second <= 0 || !supervisors.alive(server->second));
        }
        case InstanceAction::Disable: return table.disableFileExists(i);
        case InstanceAction::Enable: return !table.disableFileExists(i);
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    std::vector<int> left = pending;
    while (true) {
        std::erase_if(left, reached);
        const bool onlyEnded = std::all_of(left.begin(), left.end(), [&](int i) { return ended.count(i) > 0; });
        if (left.empty() || onlyEnded || waited.elapsed() >= wait.timeoutMs)
            break;
        wait.sleep(wait.pollMs);
    }
    for (const int i : left) {
        const QString name = terminalText(table.name(i));
        if (action != InstanceAction::Start) {
            err << "tkcontrol: " << name << " did not " << actionName(action) << " within " << wait.timeoutMs / 1000 << " s\n";
        } else {
            const QString entry = lastLogEntry(table.entry(i).folder.chopped(1));
            QString state = ended.count(i) > 0 ? QStringLiteral("its supervisor ended")
                : table.entry(i).running         ? QStringLiteral("its supervisor runs, no server")
                                                 : QStringLiteral("no supervisor runs");
            if (table.commandLine(i).isEmpty())
                state += QStringLiteral(" (wwwconfig.cfg holds no RUN line)");
            err << "tkcontrol: " << name << " not running after " << waited.elapsed() / 1000 << " s: " << state;
            if (!entry.isEmpty())
                err << "; last log entry: " << terminalText(entry);
            err << '\n';
        }
        status = 1;
    }
    for (const int i : pending)
        out << instanceLine(table, supervisors, i) << '\n';
    out.flush();
    err.flush();
    return status;
}
