// The instance table: the instance folders below the home folders, whether each is enabled and
// whether its supervisor runs, and the four things done to one instance.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

class Supervisors;

inline constexpr int kMaxInstances = 101;
/// Pid of an instance without a valid PID file (missing, or naming another folder).
inline constexpr qint32 kNoPidFile = 999999;

/// What a folder looked like at the last read of its PID file, so an unchanged file is not read
/// again on every tick.
struct PidFileStamp {
    qint64 folderChangeNs = -1;
    QString path;  // the PID file as found, in whatever case
    qint64 inode = -1;
    qint64 changeNs = -1;   // the later of its modification and status change
    qint64 writtenNs = -1;  // its modification time
    qint64 size = -1;
    bool settled = false;  // both times older than the clock's granularity could blur
};

struct InstanceEntry {
    quint8 Disabled = 0;
    quint8 Running = 0;
    qint32 Pid = kNoPidFile;
    QString Folder;  // home folder, name and "/"
    // The same folder with links resolved: a supervisor names the folder it really runs in.
    QString canonicalFolder;
    PidFileStamp stamp;
    qint64 pidFileWrittenMs = 0;
};

class InstanceTable {
public:
    /// `wait` waits the given milliseconds with events running (the PID file's retries).
    InstanceTable(Supervisors& supervisors, std::function<void(int ms)> wait);

    /// Up to 11 home folders, each ending in "/"; the scan stops at the first empty one.
    QStringList homeFolders;
    /// The supervisor program that Start runs.
    QString supervisorProgram;
    std::vector<InstanceEntry> entries;

    /// Rebuilds the table from the home folders.
    void FindConfigFolders();
    /// `Disabled` and `Pid` of every entry.
    void LoadTallowicks();
    void LoadTallowickPid(int index);
    /// The running test of one entry: its PID file names this folder and its pid is a live
    /// supervisor that was running when the file was written, or a process still holds the
    /// folder's supervisor lock. The file is read again only when it (or the folder) changed.
    void refreshRunning(int index);
    void refreshAll();

    /// 0 or the errno of the failure.
    int StartTallowick(int index);
    int StopTallowick(int index);
    /// Errors are ignored, as the flag is set all the same; the errno is returned for a report.
    int DisableTallowick(int index);
    int EnableTallowick(int index);
    /// Whether disable.cmd is in the entry's folder (in any case).
    bool disableFileExists(int index) const;

    /// The folder's own name.
    QString name(int index) const;
    /// The entry whose folder is named `name`; -1 when none.
    int find(const QString& name) const;
    /// The server pid of PROCESS.PID; 0 when stopped, -1 when the file is missing or unreadable.
    qint64 serverPid(int index) const;

private:
    bool pidFileChanged(InstanceEntry& e) const;
    PidFileStamp stampOf(const InstanceEntry& e) const;

    Supervisors& m_supervisors;
    std::function<void(int ms)> m_wait;
};
