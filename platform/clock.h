// Wall-clock reads, injected so tests can set the time.
#pragma once

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    /// Local date and time.
    virtual QDateTime now() const = 0;
    /// Milliseconds since the epoch: what timestamps and durations need, without the time zone
    /// a local time costs to work out.
    virtual qint64 nowUtcMs() const { return now().toMSecsSinceEpoch(); }
};
