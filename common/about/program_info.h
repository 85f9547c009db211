// What the three programs answer to --help and --version, before they touch anything else.
#pragma once

#include <QString>

enum class InfoRequest { None, Help, Version };

/// --help or -h, --version or -V, given as the only argument. Any other command line is the
/// program's own (a server named --help can still follow an option such as /L1).
InfoRequest infoRequest(int argc, char** argv);

/// "<program> 0.95b", then the Qt version built against and run with, then the licence.
QString versionText(const QString& program);

/// The release as the programs name themselves ("0.95b").
QString releaseText();

/// The user guide's index page: beside the installed program when it is there, else where
/// an installation of this build puts it.
QString guidePath();

/// Writes `text` to standard output; the exit status of a successful answer (0).
int printInfo(const QString& text);
