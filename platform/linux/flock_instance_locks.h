// Instance count from flock-held files, one per running supervisor.
#pragma once

#include <QString>

#include "platform/instance_locks.h"

class FlockInstanceLocks : public InstanceLocks {
public:
    /// `folder` empty: tallowick/instances in the runtime folder (runtime_folder.h); none when
    /// that was refused, and then there is no count.
    /// `name` names this instance's lock file; empty: the process id.
    explicit FlockInstanceLocks(QString folder = QString(), QString name = QString());
    ~FlockInstanceLocks() override;
    bool acquire() override;
    void release() override;
    int count() override;
    QString unavailable() const override { return m_problem; }

private:
    QString m_folder;
    QString m_name;
    QString m_path;
    QString m_problem;
    int m_fd = -1;
};
