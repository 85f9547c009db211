// The supervisor's own process.
#pragma once

#include <QtGlobal>

class OwnProcess {
public:
    virtual ~OwnProcess() = default;
    virtual qint64 pid() const = 0;
    /// Puts the supervisor itself at the lowest scheduling priority; false if refused.
    virtual bool lowerOwnPriority() = 0;
};
