// An update against fake supervisors: hand-overs and resumed supervisors as the test says.
#pragma once

#include <set>

#include "common/self_update/update_files.h"
#include "controlpanel/core/panel_update.h"
#include "panel_fixture.h"

struct Update : PanelHome {
    PanelUpdate update{table, fake, home()};
    std::set<qint64> onNewProgram;  // supervisors running the program in place
    Update()
    {
        update.setSettleMs(0);
        update.setProgramCheck([this](qint64 pid, const QString& program) {
            return program == home() + QStringLiteral("/tallowick") && onNewProgram.count(pid) > 0;
        });
        writeFile(home() + QStringLiteral("/tallowick"), "old program");
        QFile::setPermissions(home() + QStringLiteral("/tallowick"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void tick()
    {
        table.refreshAll();
        update.poll();
    }
    /// Instances whose supervisors run, read by the table.
    void runningInstances(std::initializer_list<std::pair<const char*, qint64>> instances)
    {
        for (const auto& [name, pid] : instances)
            running(QLatin1String(name), pid);
        table.scanFolders();
        table.readInstances();
        table.refreshAll();
    }
    /// The supervisor of `name` hands over: its entry in update.dat, its PID file and process gone.
    void handOver(const QString& name, qint64 pid, int slot)
    {
        appendUpdateEntry(home(), {folder(name) + QLatin1Char('/'), home() + QStringLiteral("/tallowick /UPTK%1 ").arg(slot)});
        QFile::remove(folder(name) + QStringLiteral("/Tallowick.PID"));
        fake.running.erase(pid);
    }
    /// A supervisor runs in `name` again, on the new program or not.
    void resumed(const QString& name, qint64 pid, bool onNew)
    {
        running(name, pid);
        if (onNew)
            onNewProgram.insert(pid);
    }
};
