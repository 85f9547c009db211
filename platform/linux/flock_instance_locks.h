// Instance count from flock-held files, one per running supervisor.
#pragma once

#include <QString>

#include "platform/instance_locks.h"

class FlockInstanceLocks : public InstanceLocks {
public:
    /// `folder` empty: $XDG_RUNTIME_DIR/tallowick/instances, else the temp folder's.
    /// `name` names this instance's lock file; empty: the process id.
    explicit FlockInstanceLocks(QString folder = QString(), QString name = QString());
    ~FlockInstanceLocks() override;
    bool acquire() override;
    void release() override;
    int count() override;

    static QString defaultFolder();

private:
    QString m_folder;
    QString m_name;
    QString m_path;
    int m_fd = -1;
};
