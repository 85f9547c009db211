// QSettings-backed registry store.
#include "platform/linux/ini_registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

QString settingsKey(const QString& key, const QString& name)
{
    // Registry paths use backslashes; QSettings groups use slashes.
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path + QLatin1Char('/') + name;
}

}  // namespace

IniRegistryStore::IniRegistryStore(QString path) : m_path(path.isEmpty() ? defaultPath() : std::move(path)) {}

QString IniRegistryStore::defaultPath()
{
    const QString env = qEnvironmentVariable("TALLOWICK_REGISTRY");
    if (!env.isEmpty())
        return env;
    return QDir::homePath() + QStringLiteral("/.config/tallowick/registry.ini");
}

std::optional<QString> IniRegistryStore::readValue(const QString& key, const QString& name)
{
    // A fresh QSettings per call: other supervisors change the file between calls.
    QSettings store(m_path, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        return std::nullopt;
    const QVariant value = store.value(settingsKey(key, name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool IniRegistryStore::writeValue(const QString& key, const QString& name, const QVariant& value)
{
    // The store holds saved server command lines, and passwords with them: a new store is
    // private. QSettings replaces the file keeping the mode it finds.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QSettings store(m_path, QSettings::IniFormat);
    store.setValue(settingsKey(key, name), value);
    store.sync();
    return store.status() == QSettings::NoError;
}

bool IniRegistryStore::removeValue(const QString& key, const QString& name)
{
    QSettings store(m_path, QSettings::IniFormat);
    const QString full = settingsKey(key, name);
    if (!store.contains(full))
        return false;
    store.remove(full);
    store.sync();
    return store.status() == QSettings::NoError;
}
