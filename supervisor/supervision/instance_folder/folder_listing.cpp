// Control-file names of a folder, looked up through the case-blind index.
#include "supervisor/supervision/instance_folder/folder_listing.h"

#include <sys/stat.h>

#include "common/text/byte_text.h"
#include "common/text/name_index.h"

void FolderListing::refresh(const QString& folder)
{
    m_folder = folder;
    m_found.clear();
}

const FolderListing::Found& FolderListing::found(const QString& name) const
{
    const auto known = m_found.constFind(name);
    if (known != m_found.constEnd())
        return *known;
    Found f;
    for (const QString& entry : entriesNamedNoCase(m_folder, name)) {
        // Links are followed, as a program opening the name would; an entry gone meanwhile is none.
        struct stat st {};
        if (::stat(bytesFromText(m_folder + QLatin1Char('/') + entry).constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode))
            f.file = true;
        else if (f.folder.isEmpty())
            f.folder = entry;
    }
    return *m_found.insert(name, f);
}

bool FolderListing::contains(const QString& name) const
{
    return found(name).file;
}

QString FolderListing::folderNamed(const QString& name) const
{
    return found(name).folder;
}
