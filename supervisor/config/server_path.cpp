// The executable word of a launch line and the folder it names.
#include "supervisor/config/server_path.h"

#include <QDir>

namespace {

bool isWordBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Inside double quotes a backslash escapes only these; before anything else it stays itself.
bool escapesInDoubleQuotes(QChar c)
{
    return c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\\')
        || c == QLatin1Char('\n');
}

}  // namespace

FirstWord firstWordOf(const QString& line)
{
    FirstWord w;
    qsizetype i = 0;
    while (i < line.size() && isWordBreak(line.at(i)))
        ++i;
    w.begin = i;
    char16_t quote = 0;
    const auto take = [&](QChar c, qsizetype rawEnd) {
        w.text.append(c);
        w.charEnd.push_back(rawEnd);
        w.quote.push_back(quote);
    };
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (quote == u'\'') {
            if (c == QLatin1Char('\''))
                quote = 0;
            else
                take(c, i + 1);
            ++i;
        } else if (quote == u'"') {
            if (c == QLatin1Char('"')) {
                quote = 0;
                ++i;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size() && escapesInDoubleQuotes(line.at(i + 1))) {
                take(line.at(i + 1), i + 2);
                i += 2;
            } else {
                take(c, i + 1);
                ++i;
            }
        } else if (isWordBreak(c)) {
            break;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c.unicode();
            ++i;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            take(line.at(i + 1), i + 2);
            i += 2;
        } else {
            take(c, i + 1);
            ++i;
        }
    }
    w.end = i;
    return w;
}

bool isLinuxCommandLine(const QString& line)
{
    return line.startsWith(QLatin1String("LX:"), Qt::CaseInsensitive);
}

std::optional<ServerFolder> serverFolderOf(const QString& launchLine, const QString& instanceFolder)
{
    if (isLinuxCommandLine(launchLine))
        return std::nullopt;
    const QString word = firstWordOf(launchLine).text;
    const qsizetype slash = word.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    if (word.startsWith(QLatin1Char('/')))
        return ServerFolder{slash == 0 ? QStringLiteral("/") : QDir::cleanPath(word.left(slash)), false};
    // "./x", "../x" and also "bin/x": a shell would take all of them from the working folder,
    // which for a supervisor is its instance folder.
    const QString relative = word.left(slash);
    const QString joined = instanceFolder.isEmpty() ? relative : instanceFolder + QLatin1Char('/') + relative;
    return ServerFolder{QDir::cleanPath(joined), true};
}
