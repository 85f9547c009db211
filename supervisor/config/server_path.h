// The server's folder, taken from its launch line.
#pragma once

#include <optional>
#include <vector>

#include <QString>

/// The first word of a command line as a POSIX shell splits it: '...' and "..." quotes and
/// backslash escapes, no expansion. An unclosed quote runs to the end of the line.
struct FirstWord {
    QString text;                    // the word without its quotes and escapes
    qsizetype begin = 0;             // where its raw form starts in the line
    qsizetype end = 0;               // one past its raw form
    std::vector<qsizetype> charEnd;  // per character of `text`: one past its raw form
    std::vector<char16_t> quote;     // per character of `text`: the quote it stands in, or 0
};

FirstWord firstWordOf(const QString& line);

struct ServerFolder {
    QString folder;          // absolute, without a trailing slash
    bool fromInstanceFolder; // the word was relative and was taken from the instance folder
};

/// An "LX:" line (any case) names a program on a Linux host, not a local path.
bool isLinuxCommandLine(const QString& line);

/// The folder of the executable (the first word of the launch line, quotes respected), or
/// nothing when the word names no folder or the line is an "LX:" line. A relative word is taken
/// from `instanceFolder`.
std::optional<ServerFolder> serverFolderOf(const QString& launchLine, const QString& instanceFolder);
