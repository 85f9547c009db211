// Settings ranges.
#include "common/settings/settings_limits.h"

#include "common/settings/settings_record.h"

int32_t checkIntervalWithinLimits(int32_t ms)
{
    // Above the range is the default too, not the maximum: a long interval is more likely a
    // slip of the keyboard than a wish to look once a minute.
    return ms < kMinCheckIntervalMs || ms > kMaxCheckIntervalMs ? kDefaultCheckIntervalMs : ms;
}

void keepWithinLimits(SettingsRecord& record)
{
    record.checkIntervalMs = checkIntervalWithinLimits(record.checkIntervalMs);
}
