// Autorun slots. A slot's value is a command that runs as it stands, so the desktop's autostart
// entry and the registry value say the same thing.
#include "supervisor/config/autorun_slots.h"

#include <cstring>

#include <QFileInfo>
#include <QStandardPaths>

#include "common/text/arguments.h"
#include "common/text/command_words.h"
#include "platform/autorun.h"
#include "platform/registry_store.h"

namespace autorun {

QString slotName(int slot)
{
    return QStringLiteral("TK") + QString::number(slot);
}

int slotFromCommandLine(const QString& commandLine)
{
    const QString upper = commandLine.toUpper();
    for (int slot = 1; slot <= kSlots; ++slot)
        if (upper.contains(QLatin1Char('/') + slotName(slot)))
            return slot;
    return 0;
}

QString slotValue(RegistryStore& registry, int slot)
{
    const QString name = slotName(slot);
    QString value = registry.readValue(kRunServicesKey, name).value_or(QString());
    if (value.isEmpty())
        value = registry.readValue(kRunKey, name).value_or(QString());
    return value;
}

QString valueData(const QString& program, const QString& instanceFolder, int slot, const QString& commandLine)
{
    // At login the working folder is the home folder; env -C starts the supervisor in its own.
    QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    if (env.isEmpty())
        env = QStringLiteral("/usr/bin/env");
    QString value = joinArguments({env, QStringLiteral("-C"), instanceFolder, program, QLatin1Char('/') + slotName(slot)});
    if (!commandLine.isEmpty())
        value += QLatin1Char(' ') + commandLine;
    return value;
}

std::optional<QString> instanceFolderOf(const QString& value)
{
    const std::optional<QStringList> words = splitCommandWords(value);
    if (!words || words->isEmpty())
        return std::nullopt;
    const QFileInfo first(words->at(0));
    if (first.fileName() == QLatin1String("env") && words->size() > 2 && words->at(1) == QLatin1String("-C")
        && QFileInfo(words->at(2)).isAbsolute())
        return words->at(2);
    // A supervisor program inside the instance folder names the folder itself.
    if (first.isAbsolute() && first.fileName().startsWith(QLatin1String("tallowick"), Qt::CaseInsensitive))
        return first.path();
    return std::nullopt;
}

std::optional<QString> slotFolder(RegistryStore& registry, const QString& commandLine, int* slot)
{
    const int named = slotFromCommandLine(commandLine);
    if (slot)
        *slot = named;
    if (named == 0)
        return std::nullopt;
    std::optional<QString> folder = instanceFolderOf(slotValue(registry, named));
    while (folder && folder->size() > 1 && folder->endsWith(QLatin1Char('/')))
        folder->chop(1);
    return folder;
}

}  // namespace autorun

QStringList AutorunSlots::readSlots()
{
    QStringList captions;
    for (int slot = 1; slot <= autorun::kSlots; ++slot) {
        const QString value = autorun::slotValue(m_registry, slot);
        captions << (value.isEmpty() ? QStringLiteral("Empty") : value);
    }
    return captions;
}

QString AutorunSlots::save(int slot, const QString& program, const QString& instanceFolder, const QString& commandLine)
{
    const QString value = autorun::valueData(program, instanceFolder, slot, commandLine);
    // The entry is checked first: a slot the desktop could not start is not written at all.
    const std::optional<QStringList> words = splitCommandWords(value);
    if (!words)
        return QStringLiteral("The command line has an open quote or a trailing backslash");
    if (!m_registry.writeValue(autorun::kRunKey, autorun::slotName(slot), value))
        return QStringLiteral("The registry store cannot be written");
    if (const int err = m_autostart.install(autorun::slotName(slot), *words); err != 0)
        return QStringLiteral("The autostart entry cannot be written: ") + QString::fromLocal8Bit(std::strerror(err));
    return {};
}

void AutorunSlots::clear(int slot)
{
    const QString name = autorun::slotName(slot);
    m_registry.removeValue(autorun::kRunServicesKey, name);
    m_registry.removeValue(autorun::kRunKey, name);
    m_autostart.remove(name);
}
