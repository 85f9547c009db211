// The folder watch on inotify.
#pragma once

#include "platform/folder_watch.h"

class QSocketNotifier;

/// Entries created, deleted, moved or touched; writes to files are not reported, so a server's
/// growing log wakes nobody.
class InotifyFolderWatch : public FolderWatch {
    Q_OBJECT
public:
    explicit InotifyFolderWatch(QObject* parent = nullptr);
    ~InotifyFolderWatch() override;

    bool watch(const QString& folder) override;
    bool watching(const QString& folder) const override;

private:
    void readEvents();

    int m_fd = -1;
    int m_watch = -1;
    QString m_folder;
    QSocketNotifier* m_notifier = nullptr;
};
