// Counts the supervisors running on this host.
#pragma once

#include <QString>

class InstanceLocks {
public:
    virtual ~InstanceLocks() = default;
    /// Marks this process as a running instance; true on success. Held until release().
    virtual bool acquire() = 0;
    virtual void release() = 0;
    /// Running instances, this one included while it holds its mark.
    virtual int count() = 0;
    /// Why there is no count (the lock folder was refused); empty while it works.
    virtual QString unavailable() const { return {}; }
};
