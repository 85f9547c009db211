// The supervisor's own process on Linux.
#pragma once

#include "platform/own_process.h"

class LinuxOwnProcess : public OwnProcess {
public:
    qint64 pid() const override;
    bool lowerOwnPriority() override;
    QString bootId() const override;
};
