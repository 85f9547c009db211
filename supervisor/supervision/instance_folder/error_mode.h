// The host-wide error mode: switched by the first supervisor, restored by the last.
#pragma once

#include <QString>

class RegistryStore;

inline const QString kErrorModeKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Windows");

/// At start: a mode of exactly "0" is backed up and replaced by 2; anything else is left alone.
void backUpErrorMode(RegistryStore& registry);
/// At the end of the last instance: a backup, if any, goes back and is deleted.
void restoreErrorMode(RegistryStore& registry);
