// Launch-line word splitting: POSIX quoting, no expansion.
#include "common/text/command_words.h"

namespace {

// Line ends count as blanks too: a line read from a file may keep its CR.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The characters a backslash escapes inside double quotes, as sh has it.
bool escapesInDoubleQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') || c == QLatin1Char('`')
        || c == QLatin1Char('\n');
}

}  // namespace

std::optional<QStringList> splitCommandWords(const QString& line)
{
    enum class Quote { None, Single, Double };
    QStringList words;
    QString word;
    bool inWord = false;  // a quote pair alone makes a word, so emptiness is no test
    Quote quote = Quote::None;
    const qsizetype n = line.size();

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        switch (quote) {
        case Quote::Single:
            if (c == QLatin1Char('\''))
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == QLatin1Char('"')) {
                quote = Quote::None;
            } else if (c == QLatin1Char('\\') && i + 1 < n && escapesInDoubleQuotes(line.at(i + 1))) {
                // Backslash and line end together are a line continuation: both go.
                if (line.at(++i) != QLatin1Char('\n'))
                    word += line.at(i);
            } else {
                word += c;
            }
            break;
        case Quote::None:
            if (isBlank(c)) {
                if (inWord) {
                    words << word;
                    word.clear();
                    inWord = false;
                }
            } else if (c == QLatin1Char('\'')) {
                quote = Quote::Single;
                inWord = true;
            } else if (c == QLatin1Char('"')) {
                quote = Quote::Double;
                inWord = true;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == n)
                    return std::nullopt;
                if (line.at(++i) != QLatin1Char('\n')) {
                    word += line.at(i);
                    inWord = true;
                }
            } else {
                word += c;
                inWord = true;
            }
            break;
        }
    }
    if (quote != Quote::None)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}
