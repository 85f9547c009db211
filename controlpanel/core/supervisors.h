// The control panel's view of supervisor processes: which pid is a running supervisor, and
// starting one in an instance folder.
#pragma once

#include <QString>
#include <QStringList>

class Supervisors {
public:
    virtual ~Supervisors() = default;
    /// True when `pid` is a live supervisor (not a zombie, a `tallowick` program) that was
    /// already running at `notStartedAfterMs` (ms since the epoch; 0: any time), so a pid taken
    /// over by a later process never counts.
    virtual bool isSupervisor(qint64 pid, qint64 notStartedAfterMs) = 0;
    /// The process holding the folder's supervisor lock (Tallowick.lock); 0 when none does. A
    /// supervisor holds it until its very end, after its PID file has gone.
    virtual qint64 folderHolder(const QString& folder) = 0;
    /// True while the process lives; a zombie does not.
    virtual bool alive(qint64 pid) = 0;
    /// Starts `program` in `folder`, detached in a session of its own, standard input and
    /// output on /dev/null. Its pid, or 0 with `err` set to the errno.
    virtual qint64 start(const QString& program, const QStringList& args, const QString& folder, int* err) = 0;
};
