// The files through which the control panel and the running supervisors hand over for an update
// of the supervisor program. They lie in the program folder, beside both programs.
#pragma once

#include <optional>
#include <vector>

#include <QString>

inline const QString kUpdateProgramFile = QStringLiteral("tallowick.bin");
inline const QString kUpdateCounterFile = QStringLiteral("TKUpdate.ins");
inline const QString kUpdateSignalFile = QStringLiteral("TKUpdate.now");
inline const QString kUpdateListFile = QStringLiteral("update.dat");
QString updateCommandLineFile(int slot);  // tkcmdline<n>.dat
QString updateLaunchRecordFile(int slot); // prog<n>.dat

/// An exclusive flock on a file that must already exist; released when the object goes.
class UpdateFileLock {
public:
    /// Waits for the lock. Nothing when the file is missing, or was removed or replaced while
    /// waiting (the lock would then guard a name nobody else looks at).
    static std::optional<UpdateFileLock> acquire(const QString& path, int* err = nullptr);
    UpdateFileLock(UpdateFileLock&& other) noexcept;
    UpdateFileLock& operator=(UpdateFileLock&&) = delete;
    ~UpdateFileLock();

private:
    explicit UpdateFileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

/// Held by the control panel from the moment it raises the signal until it withdraws it: a
/// supervisor starting meanwhile must not take the signal for a stale one.
class UpdateSignal {
public:
    UpdateSignal() = default;
    UpdateSignal(const UpdateSignal&) = delete;
    UpdateSignal& operator=(const UpdateSignal&) = delete;
    ~UpdateSignal();
    /// Creates or replaces TKUpdate.now ("Update Now"), holding an open-file-description lock
    /// on it. 0 or errno.
    int raise(const QString& folder);
    /// Waits for a supervisor that is handing over right now, then deletes the file. 0 or errno.
    int withdraw();
    bool raised() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_path;
};

/// Deletes TKUpdate.now from `folder`, in every spelling, unless a control panel holds it (an
/// update under way).
/// 0 or errno.
int removeStaleUpdateSignal(const QString& folder);

/// True while TKUpdate.now lies in `folder` and the control panel that raised it still holds it
/// (a panel that died leaves the file behind, unheld).
bool updateSignalHeld(const QString& folder);

/// The first line of TKUpdate.ins as a whole number; nothing when missing or not a number.
std::optional<int> readUpdateCounter(const QString& folder);
/// 0 or errno.
int writeUpdateCounter(const QString& folder, int value);

struct UpdateEntry {
    QString instanceFolder;  // with its closing "/"
    QString command;         // the supervisor's command line, "... /UPTK<n> "
};
/// Appends the entry's two lines to update.dat under an exclusive lock. 0 or errno.
int appendUpdateEntry(const QString& folder, const UpdateEntry& entry);
/// The entries of update.dat in their order; a folder line without its command is left out.
/// Nothing when the file cannot be read.
std::optional<std::vector<UpdateEntry>> readUpdateEntries(const QString& folder);
