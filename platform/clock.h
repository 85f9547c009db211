// Wall-clock reads, injected so tests can set the time.
#pragma once

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    /// Local date and time.
    virtual QDateTime now() const = 0;
};
