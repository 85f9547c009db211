// Error-mode backup and restore.
#include "supervisor/supervision/error_mode.h"

#include "platform/registry_store.h"

void backUpErrorMode(RegistryStore& registry)
{
    const std::optional<QString> mode = registry.QueryValue(kErrorModeKey, QStringLiteral("ErrorMode"));
    if (!mode || *mode != QLatin1String("0"))
        return;
    registry.SetKeyValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"), 0u);
    registry.SetKeyValue(kErrorModeKey, QStringLiteral("ErrorMode"), 2u);
}

void restoreErrorMode(RegistryStore& registry)
{
    const std::optional<QString> backup = registry.QueryValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"));
    if (!backup || backup->isEmpty())
        return;
    registry.SetKeyValue(kErrorModeKey, QStringLiteral("ErrorMode"), backup->toUInt());
    registry.DeleteValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"));
}
