// Argument joining.
#include "common/text/arguments.h"

namespace {

bool needsQuotes(const QString& arg)
{
    if (arg.isEmpty())
        return true;
    for (const QChar c : arg) {
        if (c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return true;
    }
    return false;
}

}  // namespace

QString joinArguments(const QStringList& args)
{
    QStringList words;
    for (const QString& arg : args) {
        if (!needsQuotes(arg)) {
            words << arg;
            continue;
        }
        QString quoted = arg;
        quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
        words << QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return words.join(QLatin1Char(' '));
}
