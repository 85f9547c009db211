// Command-line keywords *TK<name>=<value>* and the small readers of command lines.
#pragma once

#include <QString>

/// The text with every keyword replaced by its value (a bare keyword by one blank).
QString expandKeywords(QString TmpCommandLine);

/// The value of `CommandKeyword` (written with both asterisks, "*TKAUTOMAP*") in `Cline`;
/// names match whole and without regard to case. Empty when absent.
QString keywordValue(QString Cline, const QString& CommandKeyword);

/// `text` with every occurrence of the keyword set to `CommandValue`; an absent keyword is not added.
QString setKeywordValue(QString text, const QString& CommandKeyword, const QString& CommandValue);

/// The word after `FindValue` and then `Spacer` in `launched` (the launched command line).
QString argumentAfter(const QString& launched, const QString& FindValue, const QString& Spacer);

/// The command line without the folder part of its executable (arguments keep their paths).
QString withoutProgramFolder(const QString& TmpString);
