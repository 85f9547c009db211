// The names in a folder, listed again only when the folder has changed since the last listing.
#pragma once

#include <ctime>

#include <sys/types.h>

#include <QString>
#include <QStringList>

class FolderListing {
public:
    /// Brings the listing of `folder` up to date: one stat when the folder is unchanged, a
    /// listing when it has changed, is another folder or cannot be read.
    void refresh(const QString& folder);
    /// True when `name` is listed, without regard to case, as anything but a folder.
    bool contains(const QString& name) const;
    /// The folder listed under `name` in any case (a control file's name taken by a folder).
    QString folderNamed(const QString& name) const;
    /// True when the last listing is known to hold the folder as it is (its time stamp is old
    /// enough to show any later change).
    bool trusted() const { return m_valid; }
    /// The next refresh lists the folder whatever its time stamp says.
    void invalidate() { m_valid = false; }
    /// Listings taken so far (for tests and benchmarks).
    int listings() const { return m_listings; }

private:
    QString m_folder;
    QStringList m_names;
    QStringList m_folders;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    timespec m_modified{};
    bool m_valid = false;
    int m_listings = 0;
};
