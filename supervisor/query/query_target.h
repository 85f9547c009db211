// Which host, port and query kind to use, worked out from the launched command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

/// The query target of one server start.
struct QueryTarget {
    QString host;            // "127.0.0.1" unless the command line names an address
    QString port;            // a decimal port (maybe with a leading blank), "SCAN", "SCANFAILED",
                             // "REQD", "Not Admin", or empty (program not known)
    int kind = 0;            // request and reply format; 0 = no request
    int16_t playerLimit = 0; // the limit the command line sets; 0 when none
};

/// Ports are 1 to this, for every port read, bound, queried or scanned.
inline constexpr int kMaxPort = 65535;

/// Port texts with a meaning of their own.
inline constexpr char kPortScan[] = "SCAN";
inline constexpr char kPortScanFailed[] = "SCANFAILED";

/// The target for `launched` (the launched command line). Every known-program row that matches
/// applies in full, so the last matching row wins; within a row the last present option wins.
/// `portSearchAvailable` false selects the fall-backs of the games that need the port search.
/// `executables` are the paths of the programs that run (the server and its descendants): a row
/// also matches when one of them is its game's, so a launcher or wrapper script is seen through.
QueryTarget detectQueryTarget(const QString& launched, bool portSearchAvailable = true,
                              const QStringList& executables = {});

/// The port to send to: `port` read as the games read their port option (blanks, then leading
/// digits: "27983abc" is 27983) when that is 1 to 65535, else 0 (not queried).
int queryPortNumber(const QString& port);

/// New texts of the main window's query labels; an empty optional leaves a label as it is.
struct QueryLabelChanges {
    std::optional<QString> queryStatusText;
    std::optional<QString> queryIp;
    std::optional<QString> queryPort;
    std::optional<QString> maxClients;
    std::optional<QString> currentPlayers;
};

/// The labels shown right after detection. `maxClientsSetting` is the `MaxClients` setting,
/// shown when the command line sets no limit.
QueryLabelChanges detectionLabels(const QueryTarget& target, int maxClientsSetting);

/// What the query step of one watchdog cycle sees.
struct QueryCycleInput {
    bool queryDisabled = false;  // `QueryDisable` not 0
    int tickCount = 0;           // watchdog cycles since the last start: 1 on the first, up to 50
    int unansweredCount = 0;     // queries sent without a reply
    QueryTarget target;          // the target as it stands (ignored and redetected at tick 1)
    QString launched;            // the launched command line
    int maxClientsSetting = 0;
    bool portSearchAvailable = true;
    /// The executables of the running server and its descendants; asked only when detection
    /// needs them. Empty: the command line alone decides.
    std::function<QStringList()> runningExecutables;
};

/// What the engine does with the port search timer and scan in this cycle.
enum class PortSearchAction {
    None,
    Start,   // stop `portSearchTimer`, run the port search (`startPortSearch`), start `portSearchTimer`
    GiveUp,  // stop `portSearchTimer`; the target already holds "SCANFAILED"
};

/// The query step's decision. The engine stores `target` and `unansweredCount`, applies
/// `labels`, writes `logLine` when not empty, sends one query to `target.host` on `port` when
/// `sendQuery`, and carries out `portSearch`.
struct QueryCycleOutcome {
    QueryTarget target;
    int unansweredCount = 0;
    QueryLabelChanges labels;
    bool sendQuery = false;
    int port = 0;  // `queryPortNumber(target.port)`, the one reading of the port text
    PortSearchAction portSearch = PortSearchAction::None;
    QString logLine;
};

/// The query step at the end of a watchdog cycle: detection on the first cycle after a start,
/// one query per cycle to a known port, and for "SCAN" the search on the ninth cycle and the
/// give-up on the tenth. While the program is not known, later cycles look at the running
/// executables again.
QueryCycleOutcome queryCycle(const QueryCycleInput& in);
