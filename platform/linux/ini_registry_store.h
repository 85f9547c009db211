// The registry stand-in: an INI file shared by every supervisor of the user.
#pragma once

#include <QString>

#include "platform/registry_store.h"

class IniRegistryStore : public RegistryStore {
public:
    /// `path` empty: $TALLOWICK_REGISTRY, else ~/.config/tallowick/registry.ini.
    explicit IniRegistryStore(QString path = QString());
    std::optional<QString> readValue(const QString& key, const QString& name) override;
    bool writeValue(const QString& key, const QString& name, const QVariant& value) override;
    bool removeValue(const QString& key, const QString& name) override;

    QString path() const { return m_path; }
    static QString defaultPath();

private:
    QString m_path;
};
