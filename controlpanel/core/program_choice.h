// The program dialog's logic: the command line built from a chosen file, its warnings, and
// saving it into the new instance folder.
#pragma once

#include <QFileInfo>
#include <QString>

/// The path of `fileName` in `treeFolder` as the command line starts: "./..." when the file lies
/// in `selectedFolder` (ending in "/") or below it, else the full path; quoted when it holds
/// blanks or quotes.
QString commandPathFor(const QString& treeFolder, const QString& fileName, const QString& selectedFolder);

/// The warnings box's text for a command line (each warning followed by a line break).
QString commandLineWarnings(const QString& line);

/// The files the file list offers: regular files the user may run.
bool isOfferedProgram(const QFileInfo& file);

enum class SaveTarget { WwwConfig, Schedule };
/// Replaces wwwconfig.cfg ("Run " + line) or schedule.txt ("99 99 99 99 99 " + line) in the
/// selected folder. 0 or errno.
int saveCommandLine(const QString& selectedFolder, SaveTarget target, const QString& line);
