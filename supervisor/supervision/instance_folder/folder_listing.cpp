// Folder listing kept between control-file checks.
#include "supervisor/supervision/instance_folder/folder_listing.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "common/text/byte_text.h"
#include "common/text/folder_names.h"

namespace {

// A change within this long before a listing may share the folder's time stamp with it (the
// stamp comes from a coarse clock), so such a listing is not trusted until the folder is quiet.
constexpr long long kRacyNs = 1'000'000'000;

long long nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

void FolderListing::refresh(const QString& folder)
{
    struct stat st {};
    const bool known = ::stat(bytesFromText(folder).constData(), &st) == 0;
    if (m_valid && known && folder == m_folder && st.st_dev == m_device && st.st_ino == m_inode
        && st.st_mtim.tv_sec == m_modified.tv_sec && st.st_mtim.tv_nsec == m_modified.tv_nsec)
        return;
    m_folder = folder;
    m_names = folderEntries(folder, EntryKind::Files);
    m_folders = folderEntries(folder, EntryKind::Folders);
    ++m_listings;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_modified = st.st_mtim;
    m_valid = known && nanoseconds(now) - nanoseconds(st.st_mtim) >= kRacyNs;
}

bool FolderListing::contains(const QString& name) const
{
    for (const QString& entry : m_names) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FolderListing::folderNamed(const QString& name) const
{
    for (const QString& entry : m_folders) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}
