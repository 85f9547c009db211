// The ranges the engine relies on, whichever way a value reached the settings record.
#pragma once

#include <cstdint>

struct SettingsRecord;

/// The watchdog never turns faster than this, nor slower than the maximum.
inline constexpr int32_t kMinCheckIntervalMs = 5000;
inline constexpr int32_t kMaxCheckIntervalMs = 60000;
/// What an interval outside the range is replaced by.
inline constexpr int32_t kDefaultCheckIntervalMs = 5000;

/// The interval in milliseconds, or the default when it lies outside 5 to 60 s.
int32_t checkIntervalWithinLimits(int32_t ms);

/// Puts every ranged field of the record back within its range.
void keepWithinLimits(SettingsRecord& record);
