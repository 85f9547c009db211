// The six autorun slots: registry values TK1 to TK6, each with an autostart entry of the desktop.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class Autorun;
class RegistryStore;

namespace autorun {

constexpr int kSlots = 6;
/// Slots are written here, and read here when RunServices has no value for them.
inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
/// Read first and cleared with Run; never written.
inline const QString kRunServicesKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunServices");

/// "TK1" to "TK6".
QString slotName(int slot);
/// The first of /TK1 ... /TK6, in that order, in the upper-cased command line; 0 when none.
int slotFromCommandLine(const QString& commandLine);
/// The slot's value under RunServices, else under Run; empty when neither holds one.
QString slotValue(RegistryStore& registry, int slot);
/// What a slot holds: a command that starts `program` in the instance folder with the slot
/// option and the server command line ("/usr/bin/env -C <folder> <program> /TK3 <line>").
QString valueData(const QString& program, const QString& instanceFolder, int slot, const QString& commandLine);
/// The instance folder a slot's command starts in; nothing when it names none.
std::optional<QString> instanceFolderOf(const QString& value);
/// The instance folder a command line's slot option gives, without a trailing slash: nothing
/// when the line names no slot or the slot names no folder. `slot` becomes the slot named.
std::optional<QString> slotFolder(RegistryStore& registry, const QString& commandLine, int* slot = nullptr);

}  // namespace autorun

class AutorunSlots {
public:
    AutorunSlots(RegistryStore& registry, Autorun& autostart) : m_registry(registry), m_autostart(autostart) {}

    /// The six captions: each slot's value, or "Empty".
    QStringList readSlots();
    /// Writes the slot under Run and the desktop's autostart entry for it. Empty text, or why
    /// the slot or its entry could not be written.
    QString save(int slot, const QString& program, const QString& instanceFolder, const QString& commandLine);
    /// Deletes the slot under RunServices and Run, and its autostart entry.
    void clear(int slot);

private:
    RegistryStore& m_registry;
    Autorun& m_autostart;
};
