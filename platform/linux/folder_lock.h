// One supervisor per instance folder: a record lock on a file in the folder.
#pragma once

#include <QString>

/// Held from acquire() until the object goes. A POSIX record lock: the kernel drops it when the
/// process ends however it ends, servers never inherit it, and another process can learn the
/// holder's pid. The file is left in place: deleting it would let two processes lock two files.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Failed };
    /// `holder` becomes the pid of the process holding the lock (HeldElsewhere), `error` the
    /// errno of a failed call (Failed).
    Result acquire(const QString& path, qint64* holder, int* error);

private:
    int m_fd = -1;
};
