// Keeps a file that servers append to under a size, from a thread of its own.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include <QString>

/// Name of the watching thread; like the spawner's, it keeps the priority the program started with,
/// so a server flooding its output at normal priority cannot starve it.
inline constexpr char kOutputThreadName[] = "tk-output";

/// Watches the file's folder with inotify; once the file has grown past the bound, its content is
/// copied to the file + ".1" and the file is emptied (copy and truncate). Writers that append
/// (O_APPEND) simply go on at the new end and are never held up; what they write between the copy
/// and the truncation is lost, as with any copy-and-truncate rotation.
class OutputBound {
public:
    OutputBound();
    ~OutputBound();
    OutputBound(const OutputBound&) = delete;
    OutputBound& operator=(const OutputBound&) = delete;

    /// Bounds `path` to `maxBytes`; an empty path or 0 stops watching.
    void watch(const QString& path, qint64 maxBytes);

private:
    void loop();
    void rearm(const std::string& path);
    void check(const std::string& path, qint64 maxBytes);

    std::mutex m_mutex;
    std::string m_path;  // guarded by m_mutex, as are the two below
    qint64 m_maxBytes = 0;
    bool m_stop = false;
    int m_inotify = -1;
    int m_wake = -1;
    int m_watch = -1;  // the loop's own
    std::thread m_thread;
};
