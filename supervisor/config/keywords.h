// Command-line keywords *TK<name>=<value>* and the small readers of command lines.
#pragma once

#include <QString>

/// The text with every keyword replaced by its value (a bare keyword by one blank).
QString expandKeywords(QString text);

/// The value of `name` (written with both asterisks, "*TKAUTOMAP*") in `line`;
/// names match whole and without regard to case. Empty when absent.
QString keywordValue(QString line, const QString& name);

/// `text` with every occurrence of the keyword set to `value`; an absent keyword is not added.
QString setKeywordValue(QString text, const QString& name, const QString& value);

/// The word after `marker` and then `separator` in `launched` (the launched command line).
QString argumentAfter(const QString& launched, const QString& marker, const QString& separator);

/// The command line without the folder part of its executable (arguments keep their paths).
QString withoutProgramFolder(const QString& line);
