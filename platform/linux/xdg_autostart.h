// XDG autostart entries: $XDG_CONFIG_HOME/autostart/tallowick-<name>.desktop.
#pragma once

#include "platform/autorun.h"

class XdgAutostart : public Autorun {
public:
    /// `folder` empty: the autostart folder of the user's configuration folder.
    explicit XdgAutostart(QString folder = QString());
    int install(const QString& name, const QStringList& words) override;
    void remove(const QString& name) override;

    QString entryPath(const QString& name) const;

private:
    QString m_folder;
};

/// The Exec value of a desktop entry that runs `words` exactly as given.
QString desktopExecValue(const QStringList& words);
