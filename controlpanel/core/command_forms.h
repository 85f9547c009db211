// tkcontrol's forms for hosts without a desktop: --list, and --start, --stop, --disable and
// --enable acting as the window's buttons do, then waiting until each instance got there.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QTextStream>

class InstanceTable;
class Supervisors;

enum class InstanceAction { Start, Stop, Disable, Enable };

/// One line per instance: name, Enabled/Disabled, Running/Stopped, supervisor pid, server pid
/// (from PROCESS.PID), tab-separated; "-" for a pid that is not known. The list is by name.
QString instanceLine(InstanceTable& table, int index);
int listInstances(InstanceTable& table, QTextStream& out);

struct ActionWait {
    int timeoutMs = 30000;
    int pollMs = 100;
    /// Waits the given milliseconds.
    std::function<void(int ms)> sleep;
};

/// Acts on every named instance, waits until each reached its state, prints each one's line.
/// 0 when all did; 1 when a name is unknown, an action failed or the wait ran out.
int actOnInstances(InstanceTable& table, Supervisors& supervisors, InstanceAction action, const QStringList& names,
                   const ActionWait& wait, QTextStream& out, QTextStream& err);
