// Folder names with their bytes.
#include "common/text/folder_names.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text/byte_text.h"

QString currentFolder()
{
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? textFromBytes(cwd.get()) : QString();
}

int enterFolder(const QString& folder)
{
    return ::chdir(bytesFromText(folder).constData()) == 0 ? 0 : errno;
}

QStringList folderEntries(const QString& folder, EntryKind kind)
{
    QStringList names;
    const QByteArray native = bytesFromText(folder.isEmpty() ? QStringLiteral("/") : folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (kind != EntryKind::Any) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
                continue;
            if (S_ISDIR(st.st_mode) != (kind == EntryKind::Folders))
                continue;
        }
        names << textFromBytes(name);
    }
    ::closedir(dir);
    return names;
}

QString canonicalFolder(const QString& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(bytesFromText(path).constData(), nullptr), &std::free);
    return real ? textFromBytes(real.get()) : QString();
}

namespace {

bool needsQuotes(const QString& folder)
{
    if (folder.startsWith(QLatin1Char('"')))
        return true;
    for (const QChar c : folder)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9' ? u - '0' : u >= 'a' && u <= 'f' ? u - 'a' + 10 : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

}  // namespace

QString folderLine(const QString& folder)
{
    if (!needsQuotes(folder))
        return folder;
    QString line = QStringLiteral("\"");
    for (const QChar c : folder) {
        switch (c.unicode()) {
        case '\\': line += QStringLiteral("\\\\"); break;
        case '"': line += QStringLiteral("\\\""); break;
        case '\n': line += QStringLiteral("\\n"); break;
        case '\r': line += QStringLiteral("\\r"); break;
        case '\t': line += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                line += c;
        }
    }
    return line + QLatin1Char('"');
}

QString folderFromLine(const QString& line)
{
    if (line.size() < 2 || !line.startsWith(QLatin1Char('"')) || !line.endsWith(QLatin1Char('"')))
        return line;
    QString folder;
    const qsizetype end = line.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = line.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= end) {
            folder += c;
            continue;
        }
        const QChar e = line.at(++i);
        if (e == QLatin1Char('n'))
            folder += QLatin1Char('\n');
        else if (e == QLatin1Char('r'))
            folder += QLatin1Char('\r');
        else if (e == QLatin1Char('t'))
            folder += QLatin1Char('\t');
        else if (e == QLatin1Char('x') && i + 2 < end && hexValue(line.at(i + 1)) >= 0 && hexValue(line.at(i + 2)) >= 0) {
            folder += QChar(static_cast<char16_t>(hexValue(line.at(i + 1)) * 16 + hexValue(line.at(i + 2))));
            i += 2;
        } else
            folder += e;
    }
    return folder;
}
