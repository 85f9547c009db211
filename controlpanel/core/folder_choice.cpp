// The folder dialog's logic.
#include "controlpanel/core/folder_choice.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

QString filterFolderNameTyping(const QString& typed)
{
    static const QString refused = QStringLiteral("\"*,./<>?\\|");
    QString kept;
    for (const QChar c : typed)
        if (!refused.contains(c))
            kept += c;
    return kept;
}

QStringList existingFolders(const QString& home)
{
    QStringList names = QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    return names;
}

int folderPosition(const QString& name, const QStringList& sorted)
{
    const QString upper = name.toUpper();
    const int count = static_cast<int>(sorted.size());
    int j = 0;
    int i = 1;
    while (i <= upper.size() && j >= 0 && j < count) {
        const QString item = sorted.at(j).toUpper();
        if (item.size() < i) {
            ++j;
            i = 1;
        } else if (upper.at(i - 1) < item.at(i - 1)) {
            --j;
            break;
        } else if (upper.at(i - 1) == item.at(i - 1)) {
            ++i;
        } else {
            ++j;
            i = 1;
        }
    }
    if (j < 0)
        j = 0;
    if (j >= count)
        j = count > 0 ? count - 1 : 0;
    return j;
}

FolderChoice folderChoiceFor(const QString& name, const QStringList& sorted, bool scroll)
{
    FolderChoice c;
    if (name.isEmpty())
        return c;
    const int j = folderPosition(name, sorted);
    if (scroll && !sorted.isEmpty())
        c.top = j;
    if (j < sorted.size() && sorted.at(j) == name) {
        c.selected = j;
        c.focus = j;
        c.useVisible = true;
        c.createVisible = false;
        return c;
    }
    if (!sorted.isEmpty())
        c.focus = j;
    c.createEnabled = true;
    return c;
}

int createInstanceFolder(const QString& home, const QString& name)
{
    const QString path = home + QLatin1Char('/') + name;
    return ::mkdir(QFile::encodeName(path).constData(), 0755) == 0 ? 0 : errno;
}
