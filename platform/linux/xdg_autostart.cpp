// One desktop entry per autorun slot.
#include "platform/linux/xdg_autostart.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "common/text/text_files.h"

namespace {

// Characters after which an Exec argument must be quoted.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

QString quotedArgument(QString word)
{
    // '%' starts a field code everywhere, even inside quotes.
    word.replace(QLatin1Char('%'), QLatin1String("%%"));
    bool plain = !word.isEmpty();
    for (const QChar c : word)
        if (kReserved.contains(c))
            plain = false;
    if (plain)
        return word;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The string-value escapes, which a reader undoes before it looks at quotes.
QString escapedValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

QString desktopExecValue(const QStringList& words)
{
    QStringList quoted;
    for (const QString& w : words)
        quoted << quotedArgument(w);
    return escapedValue(quoted.join(QLatin1Char(' ')));
}

XdgAutostart::XdgAutostart(QString folder)
    : m_folder(folder.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
                   : std::move(folder))
{
}

QString XdgAutostart::entryPath(const QString& name) const
{
    return m_folder + QStringLiteral("/tallowick-") + name + QStringLiteral(".desktop");
}

int XdgAutostart::install(const QString& name, const QStringList& words)
{
    if (words.isEmpty())
        return EINVAL;
    if (!QDir().mkpath(m_folder))
        return EACCES;
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tallowick %1\n"
                              "Comment=Starts a supervised game server at login\n"
                              "Exec=%2\n"
                              "Icon=tallowick\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(name, desktopExecValue(words));
    // Private when new: the Exec line is a whole server command line, passwords and all.
    return writeFileAtomically(entryPath(name), bytesFromText(entry), FileMode::PrivateWhenNew).err;
}

void XdgAutostart::remove(const QString& name)
{
    QFile::remove(entryPath(name));
}
