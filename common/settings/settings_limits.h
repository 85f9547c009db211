// The ranges the engine relies on, whichever way a value reached the settings record.
#pragma once

#include <cstdint>

#include <QString>

struct SettingsRecord;

/// The watchdog never turns faster than this, nor slower than the maximum. The file, the dialog,
/// the web form and any option hold to the same range; fractions of a second are allowed.
inline constexpr int32_t kMinCheckIntervalMs = 5000;
inline constexpr int32_t kMaxCheckIntervalMs = 60000;
/// What an interval outside the range is replaced by when the file holds one.
inline constexpr int32_t kDefaultCheckIntervalMs = 5000;

/// The ranges of the dialog's number boxes, in the units the box shows.
inline constexpr double kMaxDelaySeconds = 30000;
inline constexpr double kMaxRestartMinutes = 2147483;  // in milliseconds it still fits 32 bits
inline constexpr double kMaxLoopCrashes = 100;
inline constexpr double kMaxLoopMinutes = 32767;
inline constexpr double kMaxClientsLimit = 255;
inline constexpr double kMaxQueryFailsLimit = 200;

/// True for an interval of 5 to 60 seconds, given in milliseconds.
bool checkIntervalAllowed(double ms);
/// "5 to 60 seconds": the range as every refusal names it.
QString checkIntervalRangeText();

/// The interval in milliseconds, or the default when it lies outside 5 to 60 s.
int32_t checkIntervalWithinLimits(int32_t ms);

/// Puts every ranged field of the record back within its range.
void keepWithinLimits(SettingsRecord& record);
