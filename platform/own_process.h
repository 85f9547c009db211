// The supervisor's own process.
#pragma once

#include <QString>

class OwnProcess {
public:
    virtual ~OwnProcess() = default;
    virtual qint64 pid() const = 0;
    /// Puts the supervisor itself at the lowest scheduling priority; false if refused.
    virtual bool lowerOwnPriority() = 0;
    /// Names this boot of the machine; empty when unknown.
    virtual QString bootId() const { return QString(); }
};
