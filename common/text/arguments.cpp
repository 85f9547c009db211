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

// Characters no shell gives a meaning to anywhere in a word ("~" expands only to a home folder).
bool plainForShell(const QString& arg)
{
    if (arg.isEmpty())
        return false;
    for (const QChar c : arg) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                           || QStringView(u"_-+=.,/:@%~").contains(c);
        if (!plain)
            return false;
    }
    return true;
}

QString joinQuoted(const QStringList& args, bool (*plain)(const QString&))
{
    QStringList words;
    for (const QString& arg : args) {
        if (plain(arg)) {
            words << arg;
            continue;
        }
        QString text = arg;
        text.replace(QLatin1String("'"), QLatin1String("'\\''"));
        words << QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

QString joinArguments(const QStringList& args)
{
    return joinQuoted(args, [](const QString& arg) { return !needsQuotes(arg); });
}

QString shellWords(const QStringList& args)
{
    return joinQuoted(args, plainForShell);
}
