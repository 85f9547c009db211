// tkcontrol's forms for hosts without a desktop: --list (as text or JSON), and --start, --stop,
// --disable and --enable acting as the window's buttons do, then waiting until each instance got
// there.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QTextStream>

class InstanceTable;
class Supervisors;

enum class InstanceAction { Start, Stop, Disable, Enable };

/// A name or command line made safe for a terminal and for a tab-separated line: "\\", TAB, LF,
/// CR and ESC as \\ \t \n \r \e, every other control character (C1 included) and every byte
/// that is not UTF-8 as \xNN of its bytes; the rest as it is.
QString terminalText(const QString& text);
/// The inverse of terminalText, so a name copied from --list names the folder again.
QString textFromTerminal(const QString& typed);

/// One line per instance: name, Enabled/Disabled, Running/Stopped, supervisor pid, server pid
/// (from PROCESS.PID), port, command line, tab-separated; "-" for what is not known.
QString instanceLine(InstanceTable& table, Supervisors& supervisors, int index);
/// The lines of every instance, by name; as a JSON array of objects with `json`.
int listInstances(InstanceTable& table, Supervisors& supervisors, bool json, QTextStream& out);

/// The metrics of every instance, by name, in Prometheus' text format: a running supervisor's
/// from the record it keeps in its folder; an instance whose supervisor does not run (or whose
/// record is missing) shows tallowick_up 0.
int printMetrics(InstanceTable& table, Supervisors& supervisors, QTextStream& out);

struct ActionWait {
    int timeoutMs = 15000;
    int pollMs = 100;
    /// Waits the given milliseconds.
    std::function<void(int ms)> sleep;
    /// Where a relative path among the names starts.
    QString workingFolder;
};

/// Acts on every named instance, waits until each reached its state (a start: its server runs),
/// prints each one's line, and for each one that did not get there, what it waits for.
/// 0 when all did; 1 when a name is unknown or ambiguous, an action failed or the wait ran out.
int actOnInstances(InstanceTable& table, Supervisors& supervisors, InstanceAction action, const QStringList& names,
                   const ActionWait& wait, QTextStream& out, QTextStream& err);
