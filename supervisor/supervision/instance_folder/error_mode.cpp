// Error-mode backup and restore.
#include "supervisor/supervision/instance_folder/error_mode.h"

#include "platform/registry_store.h"

void backUpErrorMode(RegistryStore& registry)
{
    const std::optional<QString> mode = registry.readValue(kErrorModeKey, QStringLiteral("ErrorMode"));
    if (!mode || *mode != QLatin1String("0"))
        return;
    registry.writeValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"), 0u);
    registry.writeValue(kErrorModeKey, QStringLiteral("ErrorMode"), 2u);
}

void restoreErrorMode(RegistryStore& registry)
{
    const std::optional<QString> backup = registry.readValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"));
    if (!backup || backup->isEmpty())
        return;
    registry.writeValue(kErrorModeKey, QStringLiteral("ErrorMode"), backup->toUInt());
    registry.removeValue(kErrorModeKey, QStringLiteral("Backup_ErrorMode"));
}
