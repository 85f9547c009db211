// The control-file names of a folder as one check sees them, from the shared case-blind index.
#pragma once

#include <QHash>
#include <QString>

class FolderListing {
public:
    /// Starts a new check of `folder`: names asked after this see the folder as it is now.
    void refresh(const QString& folder);
    /// True when `name` is there, without regard to case, as anything but a folder.
    bool contains(const QString& name) const;
    /// The folder there under `name` in any case (a control file's name taken by a folder).
    QString folderNamed(const QString& name) const;
    /// True when the answers hold the folder as it is: every name is looked up afresh at each
    /// check, the index following the folder's changes as they happen.
    bool trusted() const { return true; }

private:
    struct Found {
        bool file = false;
        QString folder;
    };
    const Found& found(const QString& name) const;

    QString m_folder;
    // One check asks each name several times; it sees one answer per name.
    mutable QHash<QString, Found> m_found;
};
