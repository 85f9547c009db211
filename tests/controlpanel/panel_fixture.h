// A temporary home folder with instance folders, and supervisor processes as the test says.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/text/text_files.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/supervisors.h"

/// Supervisors as a set of pids; starts are recorded, not made.
struct FakeSupervisors : Supervisors {
    std::set<qint64> running;
    std::set<qint64> alivePids;  // alive besides the running supervisors
    std::vector<std::pair<QString, QStringList>> starts;  // folder, arguments
    std::vector<QString> programs;
    std::map<QString, qint64> lockHolders;  // folder (no trailing "/"), holder of its lock
    bool isSupervisor(qint64 pid, qint64) override { return running.count(pid) > 0; }
    bool alive(qint64 pid) override { return running.count(pid) > 0 || alivePids.count(pid) > 0; }
    qint64 folderHolder(const QString& folder) override
    {
        const auto it = lockHolders.find(folder);
        return it == lockHolders.end() ? 0 : it->second;
    }
    qint64 start(const QString& program, const QStringList& args, const QString& folder, int* err) override
    {
        programs.push_back(program);
        starts.emplace_back(folder, args);
        *err = 0;
        return 1;
    }
    int startsIn(const QString& folder) const
    {
        int n = 0;
        for (const auto& s : starts)
            n += s.first == folder ? 1 : 0;
        return n;
    }
};

struct PanelHome {
    QTemporaryDir dir;
    FakeSupervisors fake;
    std::vector<int> waits;
    InstanceTable table{fake, [this](int ms) { waits.push_back(ms); }};

    PanelHome()
    {
        table.setHomeFolders({home() + QLatin1Char('/')});
        table.setSupervisorProgram(home() + QStringLiteral("/tallowick"));
    }
    QString home() const { return QFileInfo(dir.path()).canonicalFilePath(); }
    QString folder(const QString& name) const { return home() + QLatin1Char('/') + name; }

    /// A folder holding the named files (empty ones).
    QString make(const QString& name, const QStringList& files = {QStringLiteral("wwwconfig.cfg")}) const
    {
        ::mkdir(bytesFromText(folder(name)).constData(), 0755);  // the name's own bytes
        for (const QString& f : files)
            writeFile(folder(name) + QLatin1Char('/') + f, QByteArray());
        return folder(name);
    }
    /// The PID file a supervisor of `pid` writes in `name` (naming `names`, default its own folder).
    void pidFile(const QString& name, qint64 pid, const QString& names = QString()) const
    {
        writeFile(folder(name) + QStringLiteral("/Tallowick.PID"),
                  crlfLines({QString::number(pid), names.isEmpty() ? folder(name) : names}));
    }
    /// An instance whose supervisor runs (as far as the fake knows).
    void running(const QString& name, qint64 pid)
    {
        make(name);
        pidFile(name, pid);
        fake.running.insert(pid);
    }
    int index(const QString& name) const { return table.find(name); }
};
