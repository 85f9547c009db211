// Counts the supervisors running on this host.
#pragma once

class InstanceLocks {
public:
    virtual ~InstanceLocks() = default;
    /// Marks this process as a running instance; true on success. Held until release().
    virtual bool acquire() = 0;
    virtual void release() = 0;
    /// Running instances, this one included while it holds its mark.
    virtual int count() = 0;
};
