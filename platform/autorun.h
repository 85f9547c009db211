// Programs the desktop starts when the user logs in.
#pragma once

#include <QString>
#include <QStringList>

class Autorun {
public:
    virtual ~Autorun() = default;
    /// Registers `words` (program first) under `name`, replacing an earlier entry of that name.
    /// 0 or the errno of the failure.
    virtual int install(const QString& name, const QStringList& words) = 0;
    /// Removes the entry; a missing one is no failure.
    virtual void remove(const QString& name) = 0;
};
