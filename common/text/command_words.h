// Words of launch and settings lines: split as a POSIX shell would (no expansion), trimmed of blanks.
#pragma once

#include <optional>

#include <QStringList>

/// Words of `line`: blanks separate words; '...' keeps everything literally; "..." keeps
/// everything but lets a backslash escape " \ $ ` and a line end; an unquoted backslash takes the
/// next character literally. Nothing when a quote is left open or the line ends in a backslash.
std::optional<QStringList> splitCommandWords(const QString& line);

/// `text` without its leading and trailing blanks; a tab is part of a word.
QString trimBlanks(const QString& text);
