// Waits in a nested event loop.
#pragma once

#include "platform/event_wait.h"

class QtPumpWait : public EventWait {
public:
    void PumpWait(int ms) override;
};
