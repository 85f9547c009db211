// Tells when entries of a folder come, go or are renamed, so a check of the folder can sleep
// while nothing there changes.
#pragma once

#include <QObject>
#include <QString>

class FolderWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FolderWatch() override = default;

    /// Watches `folder` instead of any earlier one; false when it cannot be watched.
    virtual bool watch(const QString& folder) = 0;
    /// True while `folder` is watched and no change may have been missed.
    virtual bool watching(const QString& folder) const = 0;

signals:
    /// An entry came, went, was renamed or touched; or the watch was lost.
    void changed();
};
