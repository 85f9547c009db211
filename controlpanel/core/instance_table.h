// The instance table: the instance folders below the home folders, whether each is enabled and
// whether its supervisor runs, and the four things done to one instance.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

class Supervisors;

/// A pid no PID file is taken to name (a file naming it counts as none), and the supervisor pid
/// --list shows for an instance that runs without a valid PID file.
inline constexpr qint64 kReservedPid = 999999;

struct InstanceEntry {
    QString folder;  // home folder, name and "/"
    bool disabled = false;
    bool running = false;
    /// From the PID file: none while it is missing or names another folder, 0 when it could
    /// not be read.
    std::optional<qint64> supervisorPid;
};

class InstanceTable {
public:
    /// `wait` waits the given milliseconds with events running (the PID file's retries).
    InstanceTable(Supervisors& supervisors, std::function<void(int ms)> wait);

    /// Up to 11 home folders, each ending in "/"; the scan stops at the first empty one.
    void setHomeFolders(const QStringList& folders) { m_homeFolders = folders; }
    const QStringList& homeFolders() const { return m_homeFolders; }
    /// The supervisor program that Start runs.
    void setSupervisorProgram(const QString& program) { m_supervisorProgram = program; }

    int count() const { return static_cast<int>(m_slots.size()); }
    const InstanceEntry& entry(int index) const { return m_slots[index].entry; }

    /// Rebuilds the table from the home folders: every instance folder, whatever its name holds.
    void scanFolders();
    /// The disabled flag and the PID file of every entry.
    void readInstances();
    void readPidFile(int index);
    /// Sets the entry's disabled flag from its folder; returns it.
    bool refreshDisabled(int index);
    /// The running test of one entry: its PID file names this folder and its pid is a live
    /// supervisor that was running when the file was written, or a process still holds the
    /// folder's supervisor lock. The file is read again only when it (or the folder) changed.
    void refreshRunning(int index);
    void refreshAll();

    /// 0 or the errno of the failure.
    int startSupervisor(int index);
    /// Drops shutdown.cmd in the folder, which ends its supervisor.
    int shutDownSupervisor(int index);
    /// Errors are ignored, as the flag is set all the same; the errno is returned for a report.
    int disableInstance(int index);
    int enableInstance(int index);
    /// Whether disable.cmd is in the entry's folder (in any case).
    bool disableFileExists(int index) const;

    /// The folder's own name.
    QString name(int index) const;
    /// The entry whose folder is named `name`; -1 when none.
    int find(const QString& name) const;
    /// The entry a user means by `given`: its name (a trailing "/" allowed), a path of its folder
    /// (relative to `workingFolder` unless absolute), else the one name that matches without
    /// regard to case. -1 with `why` set when none or several match.
    int resolve(const QString& given, const QString& workingFolder, QString* why) const;
    /// The server pid of PROCESS.PID; 0 when stopped, -1 when the file is missing or unreadable.
    qint64 serverPid(int index) const;
    /// The saved command line of wwwconfig.cfg (its RUN line), passwords masked; empty when none.
    QString commandLine(int index) const;
    /// The port the server is queried on, from the saved command line; 0 when it names none.
    int port(int index) const;

private:
    /// What a folder looked like at the last read of its PID file, so an unchanged file is not
    /// read again on every tick.
    struct PidFileStamp {
        qint64 folderChangeNs = -1;
        QString path;  // the PID file as found, in whatever case
        qint64 inode = -1;
        qint64 changeNs = -1;   // the later of its modification and status change
        qint64 writtenNs = -1;  // its modification time
        qint64 size = -1;
        bool settled = false;  // both times older than the clock's granularity could blur
    };
    struct Slot {
        InstanceEntry entry;
        // The same folder with links resolved: a supervisor names the folder it really runs in.
        QString canonicalFolder;
        PidFileStamp stamp;
        qint64 pidFileWrittenMs = 0;
    };

    bool pidFileChanged(const Slot& slot) const;
    PidFileStamp stampOf(const Slot& slot) const;
    QString folderPath(int index) const { return m_slots[index].entry.folder.chopped(1); }

    Supervisors& m_supervisors;
    std::function<void(int ms)> m_wait;
    QStringList m_homeFolders;
    QString m_supervisorProgram;
    std::vector<Slot> m_slots;
};
