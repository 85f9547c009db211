// The host-wide key-value store that stands in for the registry.
#pragma once

#include <optional>

#include <QString>
#include <QVariant>

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    /// The value's text, or nothing when the value (or its key) is absent or unreadable.
    virtual std::optional<QString> readValue(const QString& key, const QString& name) = 0;
    /// Writes a text or a 32-bit number; false when the store cannot be written.
    virtual bool writeValue(const QString& key, const QString& name, const QVariant& value) = 0;
    virtual bool removeValue(const QString& key, const QString& name) = 0;
};
