// What wakes the panel: inotify on the home folders and every folder below them, and a pidfd
// per running supervisor, so an idle panel costs nothing. Where either is missing, a slow poll.
#pragma once

#include <map>
#include <set>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

class PanelWatch : public QObject {
    Q_OBJECT
public:
    explicit PanelWatch(QObject* parent = nullptr);
    ~PanelWatch() override;
    PanelWatch(const PanelWatch&) = delete;
    PanelWatch& operator=(const PanelWatch&) = delete;

    /// Watches the home folders (each ending in "/") and every folder directly below them,
    /// instance or not yet, instead of the earlier set.
    void watchFolders(const QStringList& homes);
    /// Follows the exit of these processes instead of the earlier set.
    void watchProcesses(const std::set<qint64>& pids);
    void stop();
    bool active() const { return m_active; }

    /// True while some change could go unseen, so the slow poll runs; notice() says why.
    bool polling() const { return m_slowPoll.isActive(); }
    const QString& notice() const { return m_notice; }
    /// The number of folder watches after which this watch acts as if the system had none
    /// left (the tests' stand-in for fs.inotify.max_user_watches); -1: no limit of its own.
    void setWatchLimit(int watches) { m_watchLimit = watches; }
    static constexpr int kSlowPollMs = 1000;

signals:
    /// Something came or went in a home folder, or a file that makes a folder an instance did.
    void homeChanged();
    /// A file that tells an instance's state changed in `folder` (ending in "/").
    void folderChanged(const QString& folder);
    void processEnded(qint64 pid);
    /// The slow poll's tick, while polling().
    void pollWanted();

private:
    void readEvents();
    bool addWatch(const QString& folder, bool home);
    void degrade(const QString& why);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, std::pair<QString, bool>> m_watches;  // descriptor: folder, is a home folder
    std::map<qint64, std::pair<int, QSocketNotifier*>> m_pidfds;
    std::set<qint64> m_unwatchedPids;
    QTimer m_slowPoll;
    QString m_notice;
    bool m_folderWatchLost = false;
    bool m_active = false;
    int m_watchLimit = -1;
};
