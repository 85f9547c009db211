// Known server programs, by their Windows name and the Linux programs of the same game.
#pragma once

#include <QString>
#include <QStringList>

/// True when the launch line names the program: its upper-cased text holds `windowsName`
/// ("ZELT.EXE"), or its first word's file name is one of that game's Linux programs.
bool runsProgram(const QString& launchLine, const QString& windowsName);

/// True when one of `programs` (file names of the executables that run, as /proc/<pid>/exe
/// gives them) is that game's: one of its Linux programs, or a name holding `windowsName`.
/// This finds the game behind a launcher script, a wrapper or a link under another name.
bool executablesRun(const QStringList& programs, const QString& windowsName);
