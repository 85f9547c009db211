// Rotation files.
#include "supervisor/schedule/rotation_file.h"

QStringList rotationLines(const QStringList& fileLines)
{
    QStringList lines;
    for (const QString& line : fileLines) {
        if (line.isEmpty())
            continue;
        lines << line;
        if (lines.size() == kMaxRotationLines)
            break;
    }
    return lines;
}

RotationLine splitStatusPrefix(const QString& line)
{
    if (!line.startsWith(QLatin1Char('<')))
        return {std::nullopt, line};
    const qsizetype close = line.indexOf(QLatin1Char('>'));
    if (close < 0)
        return {std::nullopt, line};
    return {line.mid(1, close - 1), line.mid(close + 1)};
}
