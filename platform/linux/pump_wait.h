// Waits in a nested event loop.
#pragma once

#include "platform/event_wait.h"

class QtPumpWait : public EventWait {
public:
    void waitWithEvents(int ms) override;
    void runPendingEvents() override;
    /// From here on waits only sleep and pending events stay where they are: for a tear-down when
    /// running events would end the program (a display that has gone away).
    void holdEvents() { m_held = true; }

private:
    bool m_held = false;
};
