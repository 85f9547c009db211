// The supervisor's own arguments as one command line, and back.
#pragma once

#include <QStringList>

/// Arguments joined with blanks; one that holds a blank, a quote or a backslash (or is empty)
/// is quoted POSIX-style, so splitting the result gives the same words.
QString joinArguments(const QStringList& args);

/// Words for a remote shell: each word that holds anything but letters, digits and _-+=.,/:@%~
/// is single-quoted, so the shell runs exactly these words and expands nothing in them.
QString shellWords(const QStringList& args);
