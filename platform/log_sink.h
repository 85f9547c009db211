// Where an event line goes: the supervisor's event log, or whatever a caller puts in its place.
#pragma once

#include <QString>

class LogSink {
public:
    virtual ~LogSink() = default;
    /// Records one event. Never throws; failures are the sink's own business.
    virtual void append(const QString& entry) = 0;
};
