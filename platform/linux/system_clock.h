// The real clock.
#pragma once

#include "platform/clock.h"

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 nowUtcMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
