// Rotation files: one server command line per line, picked in turn or by number.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

/// Lines numbered 0 to 200 are used; the rest of a longer file is not.
constexpr int kMaxRotationLines = 201;

/// The default rotation file, used by the web page's rotate command.
inline const QString kDefaultRotationFile = QStringLiteral("wwwrotate.dat");

/// The numbered lines of a rotation file: empty lines skipped (lines of blanks count).
QStringList rotationLines(const QStringList& fileLines);

struct RotationLine {
    std::optional<QString> status;  // the text of a "<status>" prefix
    QString command;
};

/// Splits "<status>command" into its status text and the command after the first ">". A line
/// without that prefix (or with "<" but no ">") is all command.
RotationLine splitStatusPrefix(const QString& line);
