// Settings ranges.
#include "common/settings/settings_limits.h"

#include "common/settings/settings_record.h"

bool checkIntervalAllowed(double ms)
{
    return ms >= kMinCheckIntervalMs && ms <= kMaxCheckIntervalMs;
}

QString checkIntervalRangeText()
{
    return QStringLiteral("%1 to %2 seconds").arg(kMinCheckIntervalMs / 1000).arg(kMaxCheckIntervalMs / 1000);
}

int32_t checkIntervalWithinLimits(int32_t ms)
{
    // Above the range is the default too, not the maximum: a long interval is more likely a
    // slip of the keyboard than a wish to look once a minute.
    return checkIntervalAllowed(ms) ? ms : kDefaultCheckIntervalMs;
}

void keepWithinLimits(SettingsRecord& record)
{
    record.checkIntervalMs = checkIntervalWithinLimits(record.checkIntervalMs);
}
