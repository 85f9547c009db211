// The home folder the control panel looks in when --home does not name one.
#pragma once

#include <QString>

/// The program's own folder when the supervisor program lies beside it and it is the user's to
/// write, as with a panel unpacked into a folder of its own; ~/servers (below userHome) when the
/// panel is installed with the other programs in a bin folder (/usr/bin, /usr/local/bin,
/// ~/.local/bin, a build's bin), or the folder is not fit.
QString defaultHomeFolder(const QString& programFolder, const QString& userHome);

/// The line --list adds on standard error when the home folder holds no instance.
QString noInstanceText(const QString& homeFolder);
