// Keeps the files servers write their output to under a size, from a thread of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

/// Name of the watching thread; like the spawner's, it keeps the priority the program started with,
/// so a server flooding its output at normal priority cannot starve it.
inline constexpr char kOutputThreadName[] = "tk-output";

/// The servers write straight into their output file (O_APPEND), so they never wait for us and
/// nothing changes for them when the supervisor dies or hands over. The bound follows the file each
/// server holds, through a descriptor of our own, and not its name: a file removed, renamed or
/// replaced by a link is still the one that is emptied. Once a followed file has grown past the
/// bound, its content is copied to the bound's path + ".1" and the file is emptied (copy and
/// truncate); what is written between the copy and the truncation is lost.
///
/// Cost: nothing while no server writes (the thread sleeps on inotify). A write wakes it; after a
/// look it rests a second, during which writes are not noticed, so a chatty server costs at most
/// two wake-ups a second. Only output fast enough to pass the bound by a quarter within the rest
/// shortens the rest (down to 10 ms), so a flood stays near its bound.
class OutputBound : public std::enable_shared_from_this<OutputBound> {
public:
    /// Stops following its file when destroyed.
    class Follow {
    public:
        Follow(std::weak_ptr<OutputBound> bound, int id) : m_bound(std::move(bound)), m_id(id) {}
        ~Follow();
        Follow(const Follow&) = delete;
        Follow& operator=(const Follow&) = delete;

    private:
        std::weak_ptr<OutputBound> m_bound;
        int m_id;
    };

    OutputBound();
    ~OutputBound();
    OutputBound(const OutputBound&) = delete;
    OutputBound& operator=(const OutputBound&) = delete;

    /// Bounds the followed files to `maxBytes` (0: no bound); `path` names the file whose ".1"
    /// takes the content of a full one.
    void watch(const QString& path, qint64 maxBytes);
    QString path() const;
    /// Takes over `fd`, a descriptor open on a regular file a server writes to, and follows that
    /// file until the returned handle goes. Nothing (and `fd` closed) when it is no regular file.
    std::unique_ptr<Follow> follow(int fd);

private:
    struct Followed {
        int id;
        int fd;
        int watch;  // inotify watch, -1 while there is no bound
        qint64 lastSize = -1;  // the loop's own: the size at its last look
    };

    void release(int id);
    void syncWatches();  // m_mutex held
    void wake();
    void loop();
    /// Looks at every followed file; the milliseconds to rest before the next look.
    int check(bool written);

    mutable std::mutex m_mutex;
    std::string m_path;  // guarded by m_mutex, as are the members up to m_stop
    qint64 m_maxBytes = 0;
    std::vector<Followed> m_followed;
    std::vector<int> m_released;  // descriptors for the loop to close, so none goes mid-check
    int m_nextId = 1;
    bool m_stop = false;
    int m_inotify = -1;
    int m_wake = -1;
    qint64 m_lastWriteCheckMs = 0;  // the loop's own
    std::thread m_thread;
};
