// What the mock game server prints, and the names it prints them under.
#pragma once

#include <QString>
#include <QStringList>

/// The program's name as it was run: the file name of `argv0` without its extension
/// ("/opt/hl/ZELT.EXE" gives "ZELT"). A copy or a symlink keeps the name it was started as.
/// When `argv0` names nothing, the name comes from `executablePath` instead.
QString executableName(const QString& argv0, const QString& executablePath);

/// The arguments as one string, joined with single blanks and not quoted: it is shown, not parsed.
QString commandLineText(const QStringList& args);

/// The lines printed at start, in order.
QStringList startLines(const QString& exeName, const QString& commandLine);

/// True when TALLOWICK_ZELT_ECHO=1 asks for every printed line to be copied to stdout as well
/// (a test hook: the box cannot be read from outside otherwise).
bool echoRequested();
