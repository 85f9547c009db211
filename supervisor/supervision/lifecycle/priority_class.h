// The priority codes of the settings as priority classes.
#pragma once

#include <optional>

#include "platform/process.h"

/// 0 Normal, 1 Low (idle), 2 High, 3 Realtime, 4 Below Normal, 5 Above Normal; nothing otherwise.
inline std::optional<PriorityClass> priorityClassOf(double code)
{
    if (code == 0) return PriorityClass::Normal;
    if (code == 1) return PriorityClass::Idle;
    if (code == 2) return PriorityClass::High;
    if (code == 3) return PriorityClass::Realtime;
    if (code == 4) return PriorityClass::BelowNormal;
    if (code == 5) return PriorityClass::AboveNormal;
    return std::nullopt;
}
