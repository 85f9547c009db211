// Known server programs, by their Windows name and the Linux programs of the same game.
#pragma once

#include <QString>

/// True when the launch line names the program: its upper-cased text holds `windowsName`
/// ("ZELT.EXE"), or its first word's file name is one of that game's Linux programs.
bool runsProgram(const QString& launchLine, const QString& windowsName);
