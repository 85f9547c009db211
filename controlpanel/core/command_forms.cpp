// tkcontrol's command-line forms.
#include "controlpanel/core/command_forms.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <QElapsedTimer>

#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/supervisors.h"

namespace {

QString pidText(qint64 pid)
{
    return pid > 0 ? QString::number(pid) : QStringLiteral("-");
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

}  // namespace

QString instanceLine(InstanceTable& table, int index)
{
    table.refreshRunning(index);
    const InstanceEntry& e = table.entry(index);
    const bool disabled = table.disableFileExists(index);
    const qint64 supervisor = e.running ? e.supervisorPid.value_or(kReservedPid) : 0;
    return table.name(index) + QLatin1Char('\t') + (disabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"))
        + QLatin1Char('\t') + (e.running ? QStringLiteral("Running") : QStringLiteral("Stopped")) + QLatin1Char('\t')
        + pidText(supervisor) + QLatin1Char('\t') + pidText(table.serverPid(index));
}

int listInstances(InstanceTable& table, QTextStream& out)
{
    // By name: the folder's own order means nothing to a reader.
    std::vector<int> order(static_cast<size_t>(table.count()));
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return table.name(a) < table.name(b); });
    for (const int i : order)
        out << instanceLine(table, i) << '\n';
    out.flush();
    return 0;
}

int actOnInstances(InstanceTable& table, Supervisors& supervisors, InstanceAction action, const QStringList& names,
                   const ActionWait& wait, QTextStream& out, QTextStream& err)
{
    int status = 0;
    std::vector<int> targets;
    for (const QString& name : names) {
        const int index = table.find(name);
        if (index < 0) {
            err << "tkcontrol: no instance folder " << name << '\n';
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
            err << "tkcontrol: cannot " << actionName(action) << ' ' << table.name(i) << ": " << std::strerror(failed) << '\n';
            status = 1;
        } else {
            pending.push_back(i);
        }
    }

    auto reached = [&](int i) {
        table.refreshRunning(i);
        const InstanceEntry& e = table.entry(i);
        switch (action) {
        case InstanceAction::Start: return e.running;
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
        if (left.empty() || waited.elapsed() >= wait.timeoutMs)
            break;
        wait.sleep(wait.pollMs);
    }
    for (const int i : left) {
        err << "tkcontrol: " << table.name(i) << " did not " << actionName(action) << " within "
            << wait.timeoutMs / 1000 << " s\n";
        status = 1;
    }
    for (const int i : pending)
        out << instanceLine(table, i) << '\n';
    out.flush();
    err.flush();
    return status;
}
