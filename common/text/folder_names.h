// Folders and their entries with names that keep their bytes (byte_text.h): Qt's own file name
// decoding turns each byte that is not UTF-8 into U+FFFD, and the name is lost.
#pragma once

#include <QString>
#include <QStringList>

/// The working folder; empty when it cannot be read.
QString currentFolder();

/// Makes `folder` the working folder; 0 or the errno.
int enterFolder(const QString& folder);

enum class EntryKind { Any, Files, Folders };

/// The names in `folder` but "." and "..", in the folder's own order. Files and Folders follow
/// links, as a program opening the name would.
QStringList folderEntries(const QString& folder, EntryKind kind = EntryKind::Any);

/// `path` with its links, "." and ".." resolved; empty when it does not exist.
QString canonicalFolder(const QString& path);

/// A folder as one line of a file: as it is, unless it holds a control character (a line break
/// would split the line) or starts with a quote; then quoted, with \\, \", \n, \r, \t and \xNN
/// escapes. A reader that compares the line with the folder sees a quoted one as another folder.
QString folderLine(const QString& folder);
/// The folder a line written by folderLine names.
QString folderFromLine(const QString& line);
