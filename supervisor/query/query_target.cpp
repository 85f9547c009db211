// Query target detection and the query step of the watchdog cycle.
#include "supervisor/query/query_target.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/settings/number_text.h"
#include "supervisor/config/known_programs.h"

namespace {

struct Option {
    const char* find;
    const char* spacer;
};

enum class PortStyle {
    AsWritten,
    Numeric,  // the option's numeric value, written with a leading blank
    PlusOne,  // as Numeric, one above the option's value
};

// What a game that needs the port search uses where the search is not available.
struct Fallback {
    const char* host = nullptr;  // nullptr keeps "127.0.0.1"
    const char* port = nullptr;  // nullptr: the row has no fall-back
    int kind = -1;               // -1 keeps the row's kind
};

struct Row {
    std::vector<const char*> programs;
    bool atStart;  // the program must open the command line
    const char* port;
    std::vector<Option> portOptions;
    std::vector<Option> hostOptions;
    Option limitOption;
    int kind;
    PortStyle portStyle = PortStyle::AsWritten;
    Fallback fallback = {};
};

constexpr Option kNone = {nullptr, nullptr};
constexpr Option kNetPort = {"+set net_port", " "};
constexpr Option kNetIp = {"+set net_ip", " "};
constexpr char kWinNt[] = "Win NT/XP";
constexpr char kReqd[] = "REQD";

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {{"TRIBES.EXE"}, false, kPortScan, {}, {}, kNone, 18, PortStyle::AsWritten, {kWinNt, kReqd, 0}},
        {{"VC2DED.EXE"}, false, kPortScan, {}, {}, kNone, 19, PortStyle::AsWritten, {nullptr, "19967", 0}},
        {{"ZELT.EXE"}, false, kPortScan, {{"+port", " "}, {"-port", " "}}, {{"+ip", " "}},
         {"+maxplayers", " "}, 1, PortStyle::AsWritten, {nullptr, "27015", -1}},
        {{"CODMP.EXE"}, false, "28960", {kNetPort}, {kNetIp}, kNone, 2},
        {{"CODUOMP.EXE"}, false, "28960", {kNetPort}, {kNetIp}, kNone, 3},
        {{"MOHAA_SERVER.EXE", "MOH_BREAKTHROUGH_SERVER.EXE", "MOH_SPEARHEAD_SERVER.EXE"}, false, "12203",
         {kNetPort}, {kNetIp}, kNone, 4, PortStyle::Numeric},
        {{"JK2DED.EXE"}, false, "28070", {kNetPort}, {kNetIp}, kNone, 5},
        {{"JAMPDED.EXE"}, false, "29070", {kNetPort}, {kNetIp}, kNone, 6},
        {{"SRCDS.EXE"}, false, "27015", {{"+port", " "}, {"+hostport", " "}, {"-hostport", " "}, {"-port", " "}},
         {{"+ip", " "}, {"-ip", " "}}, {"+maxplayers", " "}, 7},
        {{"SOF2MP.EXE"}, false, "20100", {kNetPort}, {kNetIp}, kNone, 8},
        {{"OFPR_SERVER.EXE"}, false, "2303", {{"+port", " "}}, {{"+ip", " "}}, kNone, 10},
        {{"SERVER.EXE"}, true, "1717", {{"port", "="}}, {{"Multihome", "="}}, kNone, 12, PortStyle::PlusOne},
        {{"bf2_w32ded.exe", "bf2.exe"}, false, kPortScan, {}, {}, kNone, 11, PortStyle::AsWritten,
         {kWinNt, kReqd, -1}},
        {{"haloded.exe", "haloceded.exe"}, false, "2302", {{"-port", " "}}, {{"-ip", " "}}, kNone, 13},
        {{"ucc.exe"}, false, kPortScan, {{"port", "="}}, {{"multihome", "="}}, {"?maxplayers", "="}, 0,
         PortStyle::AsWritten, {kWinNt, kReqd, -1}},
        {{"ENEMY TERRITORY ET.EXE", "ETDED.EXE", "WOLFMP.EXE"}, false, "27960", {kNetPort}, {kNetIp}, kNone, 9},
        {{"DOOM3DED.EXE"}, false, "27666", {kNetPort}, {kNetIp}, kNone, 15},
        {{"FEARSERVER.EXE"}, false, "27888", {{"-port", " "}}, {{"-bindtoaddr", " "}}, kNone, 16},
        {{"QUAKE2.EXE"}, false, "27910", {{"+set port", " "}}, {{"+set ip", " "}}, kNone, 21},
        {{"QUAKE3.EXE"}, false, "27960", {kNetPort}, {kNetIp}, kNone, 22},
        {{"QUAKE4.EXE", "QUAKE4DED.EXE"}, false, "28004", {kNetPort}, {kNetIp}, kNone, 23},
        {{"COD2MP_S.EXE"}, false, "28960", {kNetPort}, {kNetIp}, kNone, 17},
    };
    return table;
}

bool rowMatches(const Row& row, const QString& launched, const QStringList& executables)
{
    for (const char* program : row.programs) {
        const QString name = QString::fromLatin1(program);
        if (row.atStart ? launched.startsWith(name, Qt::CaseInsensitive)
                        : runsProgram(launched, name) || executablesRun(executables, name))
            return true;
    }
    return false;
}

bool isBlankChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The value of an option as the server reads it: the option only as a whole word ("+set net_port"
// is not "+set net_port6", "port=" not "hostport="), and the last one given, since a server that
// is handed an option twice takes the later. Unreal-style options also follow a "?".
QString grab(const QString& launched, const Option& option)
{
    const QString find = QString::fromLatin1(option.find);
    const QChar spacer = QLatin1Char(option.spacer[0]);
    QString value;
    for (qsizetype at = launched.indexOf(find, 0, Qt::CaseInsensitive); at >= 0;
         at = launched.indexOf(find, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + find.size();
        const bool startsWord = at == 0 || isBlankChar(launched.at(at - 1)) || launched.at(at - 1) == QLatin1Char('?')
                                || find.startsWith(QLatin1Char('?'));
        const bool endsWord = after < launched.size()
                              && (spacer == QLatin1Char(' ') ? isBlankChar(launched.at(after)) : launched.at(after) == spacer);
        if (!startsWord || !endsWord)
            continue;
        qsizetype start = after + 1;
        while (start < launched.size() && isBlankChar(launched.at(start)))
            ++start;
        qsizetype end = start;
        while (end < launched.size() && !isBlankChar(launched.at(end)))
            ++end;
        if (end > start)
            value = launched.mid(start, end - start);
    }
    return value;
}

// A port or a limit as the games read their options (atoi): blanks, a sign, then digits up to
// the first other character; 0 when there are none. Saturates rather than overflows.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlankChar(text.at(i)))
        ++i;
    const bool negative = i < text.size() && text.at(i) == QLatin1Char('-');
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    qint64 value = 0;
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 0x80; ++i)
        value = std::min<qint64>(value * 10 + text.at(i).digitValue(), std::numeric_limits<int>::max());
    return negative ? -value : value;
}

// The plain number-to-text conversion: one leading blank unless negative.
QString numericText(qint64 value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

double valueOf(const QString& text)
{
    return parseLeadingNumber(text).value_or(0.0);
}

void applyRow(const Row& row, const QString& launched, bool portSearchAvailable, QueryTarget& t)
{
    t.port = QString::fromLatin1(row.port);
    t.kind = row.kind;
    t.host = QStringLiteral("127.0.0.1");
    if (!portSearchAvailable && row.fallback.port) {
        if (row.fallback.host)
            t.host = QString::fromLatin1(row.fallback.host);
        t.port = QString::fromLatin1(row.fallback.port);
        if (row.fallback.kind >= 0)
            t.kind = row.fallback.kind;
    }
    for (const Option& option : row.portOptions) {
        const QString value = grab(launched, option);
        if (value.isEmpty())
            continue;
        switch (row.portStyle) {
        case PortStyle::AsWritten: t.port = value; break;
        case PortStyle::Numeric: t.port = numericText(leadingInteger(value)); break;
        case PortStyle::PlusOne: t.port = numericText(leadingInteger(value) + 1); break;
        }
    }
    for (const Option& option : row.hostOptions) {
        const QString value = grab(launched, option);
        if (!value.isEmpty())
            t.host = value;
    }
    if (row.limitOption.find) {
        const QString value = grab(launched, row.limitOption);
        const double limit = roundHalfEven(valueOf(value));
        // A limit that does not fit the 16-bit field is refused, leaving the one before.
        if (!value.isEmpty() && limit >= std::numeric_limits<int16_t>::min()
            && limit <= std::numeric_limits<int16_t>::max())
            t.playerLimit = static_cast<int16_t>(limit);
    }
}

}  // namespace

// The cycle count since the start stops here.
constexpr int kLastTick = 50;

QueryTarget detectQueryTarget(const QString& launched, bool portSearchAvailable, const QStringList& executables)
{
    QueryTarget target;
    for (const Row& row : rows()) {
        if (rowMatches(row, launched, executables))
            applyRow(row, launched, portSearchAvailable, target);
    }
    return target;
}

int queryPortNumber(const QString& port)
{
    // Read as the game reads its port option, so the port queried is the port it binds.
    const qint64 value = leadingInteger(port);
    return value >= 1 && value <= kMaxPort ? static_cast<int>(value) : 0;
}

QueryLabelChanges detectionLabels(const QueryTarget& target, int maxClientsSetting)
{
    QueryLabelChanges labels;
    if (target.port.isEmpty()) {
        labels.queryStatusText = QStringLiteral("Query Disabled");
        labels.queryIp = QStringLiteral("(program not");
        labels.queryPort = QStringLiteral("known?)");
        labels.maxClients = QStringLiteral("MaxClients N/A");
        labels.currentPlayers = QStringLiteral("0/0");
        return labels;
    }
    labels.queryStatusText = QStringLiteral("Query Enabled");
    labels.queryIp = target.host;
    labels.queryPort = target.port;
    if (target.playerLimit != 0)
        labels.maxClients = QStringLiteral("MaxClients ") + QString::number(target.playerLimit);
    else if (maxClientsSetting != 0)
        labels.maxClients = QStringLiteral("MaxClients ") + QString::number(maxClientsSetting);
    else
        labels.maxClients = QStringLiteral("MaxClients N/A");
    return labels;
}

QueryCycleOutcome queryCycle(const QueryCycleInput& in)
{
    QueryCycleOutcome out;
    out.target = in.target;
    out.unansweredCount = in.unansweredCount;
    if (in.queryDisabled) {
        out.labels.queryStatusText = QStringLiteral("Query Disabled");
        out.labels.queryIp = QString();
        out.labels.queryPort = QString();
        return out;
    }
    const auto executables = [&in] { return in.runningExecutables ? in.runningExecutables() : QStringList(); };
    if (in.tickCount == 1) {
        out.target = detectQueryTarget(in.launched, in.portSearchAvailable, executables());
        out.labels = detectionLabels(out.target, in.maxClientsSetting);
    } else if (out.target.port.isEmpty() && in.runningExecutables && in.tickCount < kLastTick) {
        // A wrapper may start the game only after a while (an update, a sleep): until the game
        // is known its executables are looked at again each cycle, for as long as the cycles
        // are counted (reading the process table is not free).
        const QueryTarget found = detectQueryTarget(in.launched, in.portSearchAvailable, executables());
        if (!found.port.isEmpty()) {
            out.target = found;
            out.labels = detectionLabels(out.target, in.maxClientsSetting);
        }
    }
    if (out.unansweredCount > 1)
        out.labels.queryStatusText = QStringLiteral("Query FAILURE!");
    if (const int port = queryPortNumber(out.target.port); port > 0) {
        out.unansweredCount = std::min(out.unansweredCount + 1, 9999);
        out.sendQuery = true;
        out.port = port;
        return out;
    }
    if (out.target.port != QLatin1String(kPortScan) || in.tickCount < 9)
        return out;
    if (in.tickCount == 9) {
        out.portSearch = PortSearchAction::Start;
        return out;
    }
    out.target.port = QString::fromLatin1(kPortScanFailed);
    out.portSearch = PortSearchAction::GiveUp;
    out.labels.queryIp = QStringLiteral("No Reply");
    out.labels.queryPort = QStringLiteral("To Scan");
    out.logLine = QStringLiteral("No reply to auto query scanning - giving up.");
    return out;
}
