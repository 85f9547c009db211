// Keyword replacement and lookup, and the small readers of launch lines.
#include "supervisor/config/keywords.h"

#include <optional>

#include "supervisor/config/server_path.h"

namespace {

const QString kOpener = QStringLiteral("*TK");

struct KeywordSpan {
    qsizetype start;  // the opening asterisk
    qsizetype close;  // the closing asterisk
    qsizetype length() const { return close - start + 1; }
};

// The next "*TK" at or after `from` with an asterisk after it. An opener with no asterisk after
// it ends the walk: nothing further on can be closed either.
std::optional<KeywordSpan> nextKeyword(const QString& text, qsizetype from)
{
    if (from > text.size())
        return std::nullopt;
    const qsizetype start = text.indexOf(kOpener, from, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char('*'), start + 1);
    if (close < 0)
        return std::nullopt;
    return KeywordSpan{start, close};
}

// The text after the first "=" up to the closing asterisk; nothing for a bare keyword.
std::optional<QString> valueOf(const QString& keyword)
{
    const qsizetype eq = keyword.indexOf(QLatin1Char('='));
    if (eq < 1)
        return std::nullopt;
    return keyword.mid(eq + 1, keyword.size() - eq - 2);
}

// Replaces the span by `with`; the walk goes on one character after the span's start.
void replaceSpan(QString& text, const KeywordSpan& k, const QString& with)
{
    text = text.left(k.start) + with + text.mid(k.close + 1);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

QString stripWindowsPath(const QString& s)
{
    qsizetype n = s.size();
    // 1-based position of the last ".EXE" within the first `limit` characters, 0 when none.
    const auto lastExe = [&s](qsizetype limit) {
        return s.left(limit).lastIndexOf(QLatin1String(".EXE"), -1, Qt::CaseInsensitive) + 1;
    };
    for (const QLatin1String root : {QLatin1String(".\\"), QLatin1String(":\\")}) {
        const qsizetype rootAt = s.indexOf(root) + 1;
        for (qsizetype exe = lastExe(n); rootAt < exe; exe = lastExe(n))
            n = exe - 1;
    }
    const qsizetype backslash = s.left(n).lastIndexOf(QLatin1Char('\\'));
    return backslash < 0 ? s : s.mid(backslash + 1);
}

// Drops the first word's folder from the line and keeps its raw quoting from the cut on; when
// the cut falls inside quotes, the quote is opened again so the line still splits the same.
QString stripPosixPath(const QString& s, const FirstWord& w, qsizetype slash)
{
    const qsizetype cut = w.charEnd[static_cast<size_t>(slash)];
    const char16_t quote = w.quote[static_cast<size_t>(slash)];
    QString out = s.left(w.begin);
    if (quote != 0)
        out.append(QChar(quote));
    return out + s.mid(cut);
}

}  // namespace

QString expandKeywords(QString text)
{
    qsizetype pos = 0;
    while (const std::optional<KeywordSpan> k = nextKeyword(text, pos)) {
        const std::optional<QString> value = valueOf(text.mid(k->start, k->length()));
        replaceSpan(text, *k, value.value_or(QStringLiteral(" ")));
        pos = k->start + 1;
    }
    return text;
}

QString keywordValue(QString line, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString key = name.chopped(1) + QLatin1Char('=');
    qsizetype pos = 0;
    while (const std::optional<KeywordSpan> k = nextKeyword(line, pos)) {
        const QString keyword = line.mid(k->start, k->length());
        const std::optional<QString> value = valueOf(keyword);
        if (keyword.contains(key, Qt::CaseInsensitive))
            return value.value_or(QString());
        // The working copy loses each keyword it has passed, bare ones leaving nothing.
        replaceSpan(line, *k, value.value_or(QString()));
        pos = k->start + 1;
    }
    return {};
}

QString setKeywordValue(QString text, const QString& name, const QString& value)
{
    if (name.isEmpty())
        return text;
    const QString key = name.chopped(1);
    const QString keyWithValue = key + QLatin1Char('=');
    const QString keyBare = key + QLatin1Char('*');
    qsizetype pos = 0;
    while (const std::optional<KeywordSpan> k = nextKeyword(text, pos)) {
        QString keyword = text.mid(k->start, k->length());
        if (keyword.contains(keyWithValue, Qt::CaseInsensitive))
            keyword = keyword.left(keyword.indexOf(QLatin1Char('='))) + QLatin1Char('*');
        if (keyword.contains(keyBare, Qt::CaseInsensitive))
            keyword = keyword.chopped(1) + QLatin1Char('=') + value + QLatin1Char('*');
        replaceSpan(text, *k, keyword);
        // Go on at the keyword's closing asterisk: one shared with the next keyword still opens
        // it, and a value is never walked again (one holding "*TK..." would grow without end).
        pos = k->start + keyword.size() - 1;
    }
    return text;
}

QString argumentAfter(const QString& launched, const QString& marker, const QString& separator)
{
    const QString& line = launched;
    const qsizetype found = line.indexOf(marker, 0, Qt::CaseInsensitive);
    if (found < 0)
        return {};
    // Searched after the whole marker, so a marker that holds the separator ("+set net_port")
    // does not end at its own blank.
    const qsizetype separatorAt = line.indexOf(separator, found + marker.size(), Qt::CaseInsensitive);
    qsizetype start = separatorAt < 0 ? 0 : separatorAt + 1;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;
    if (start >= line.size())
        return {};
    qsizetype end = line.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = line.size();
    return line.mid(start, end - start);
}

QString withoutProgramFolder(const QString& line)
{
    if (line.size() <= 2)
        return line;
    // A first word with "/" is a POSIX path. One with a backslash and no "/" is a Windows path,
    // stripped as Windows lines always were. A first word with neither names no folder, and
    // paths among the arguments are never touched.
    const FirstWord w = firstWordOf(line);
    const qsizetype slash = w.text.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        return stripPosixPath(line, w, slash);
    if (line.mid(w.begin, w.end - w.begin).contains(QLatin1Char('\\')))
        return stripWindowsPath(line);
    return line;
}
