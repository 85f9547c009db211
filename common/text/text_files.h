// Small file helpers shared by every program: case-blind names, line reads, safe rewrites.
//
// Every file the programs read or write in an instance folder goes through here, under one rule:
// a link is followed only when it belongs to the user we run as or to root, nothing that is not a
// regular file is opened (a FIFO would block for good), and text keeps its bytes (byte_text.h).
#pragma once

#include <cerrno>
#include <optional>

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/text/byte_text.h"

/// What became of one file operation.
struct FileStatus {
    int err = 0;            // errno of the failure; 0 when done
    QString refused;        // why the file was left alone by the link and file-type rule
    bool announce = false;  // first failure for this path since it last worked: report it
    bool ok() const { return err == 0; }
    /// Not there (nor could it be: its folder is a file).
    bool missing() const { return (err == ENOENT || err == ENOTDIR) && refused.isEmpty(); }
    /// One log entry: the file and why nothing was done with it.
    QString entry(const QString& path) const;
    /// "Cannot <action> <path>: <why>", for the error report.
    QString failure(const QString& action, const QString& path) const;
    /// Why: the refusal, else what errno says.
    QString reason() const;
};

/// How a rewrite sets the file's mode.
enum class FileMode {
    Shared,          // created: 0666 less the umask; replaced: keeps its mode
    Private,         // always 0600: the file holds passwords
    PrivateWhenNew,  // created: 0600; replaced: keeps its mode
};

/// Path of `name` in `folder`: the exact name when it exists, else the first entry that matches
/// without regard to case, else the exact name (where a new file is to be created).
QString findFile(const QString& folder, const QString& name);
/// The same, or nothing when no spelling of the name is there.
std::optional<QString> findExistingFile(const QString& folder, const QString& name);

/// True when `name` exists in `folder` in any case.
bool fileExistsNoCase(const QString& folder, const QString& name);

/// The file's bytes; nothing when it cannot be read or is refused.
std::optional<QByteArray> readFileBytes(const QString& path, FileStatus* status = nullptr);

/// The file's lines (CR LF, LF and a lone CR each end one), decoded with textFromBytes.
std::optional<QStringList> readLines(const QString& path, FileStatus* status = nullptr);

/// Lines of `data` as readLines splits them.
QStringList splitLines(const QByteArray& data);

/// Replaces `path` with `data` through a temporary file and a rename, so a failed write leaves
/// the old file whole. A link is kept: its target is replaced, in the target's own folder.
FileStatus writeFileAtomically(const QString& path, const QByteArray& data, FileMode mode);

/// Appends `data`, creating the file (0666 less the umask) when missing.
FileStatus appendToFile(const QString& path, const QByteArray& data);

/// Creates or replaces `path` in place.
FileStatus writeFile(const QString& path, const QByteArray& data);

/// Opens `path` for appending (created when missing) under the same rule; -1 on failure.
/// The descriptor is blocking again and close-on-exec.
int openForAppend(const QString& path, FileStatus* status = nullptr);

/// Lines joined, each ended by CR LF, in their own bytes.
QByteArray crlfLines(const QStringList& lines);

/// Outcome of removing every spelling of a name.
struct Removal {
    int err = 0;             // errno of the first spelling that stayed, 0 when all went
    QString stayed;          // its name as found in the folder
    QString folderInTheWay;  // a folder of that name, left alone
};

/// Deletes every spelling of `name` in `folder` (names differing only in case); folders stay.
Removal removeAllSpellings(const QString& folder, const QString& name);

/// Removes what an interrupted rewrite left in `folder` (".name.tmp-<pid>" of a process that is
/// gone). Returns the names removed.
QStringList removeStaleTemporaries(const QString& folder);
