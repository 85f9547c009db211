// Waits that keep the program's events flowing.
#pragma once

class EventWait {
public:
    virtual ~EventWait() = default;
    /// Waits `ms` milliseconds while timers, sockets and windows keep being served.
    virtual void waitWithEvents(int ms) = 0;
    /// Lets the events that are already pending run, without waiting.
    virtual void runPendingEvents() = 0;
};
