// Small file helpers shared by every program: case-blind names, line reads, safe rewrites.
#pragma once

#include <optional>

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Path of `name` in `folder`: the exact name when it exists, else the first entry that matches
/// without regard to case, else the exact name (where a new file is to be created).
QString findFile(const QString& folder, const QString& name);

/// True when `name` exists in `folder` in any case.
bool fileExistsNoCase(const QString& folder, const QString& name);

/// The file's lines without their CR LF or LF ends; nothing when it cannot be opened or read.
/// `err` receives the errno of the failure.
std::optional<QStringList> readLines(const QString& path, int* err = nullptr);

/// Replaces `path` with `data` through a temporary file beside it and a rename, so a failed
/// write leaves the old file whole. Returns 0 or the errno of the failing call.
int writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode);

/// Appends `data`, creating the file (mode 0644 less the umask) when missing. 0 or errno.
int appendToFile(const QString& path, const QByteArray& data);

/// Creates or replaces `path` in place. 0 or errno.
int writeFile(const QString& path, const QByteArray& data);

/// Lines joined, each ended by CR LF.
QByteArray crlfLines(const QStringList& lines);
