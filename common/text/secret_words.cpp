// Password masking.
#include "common/text/secret_words.h"

#include <vector>

#include <QStringView>

namespace {

struct Span {
    qsizetype begin;
    qsizetype end;
};

// Line ends too: a text that holds a command line among other lines keeps them.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Words as a shell would see them: quotes keep blanks inside a word.
std::vector<Span> wordsOf(QStringView text)
{
    std::vector<Span> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype begin = i;
        QChar quote;
        for (; i < n; ++i) {
            const QChar c = text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (isBlank(c)) {
                break;
            }
        }
        words.push_back({begin, i});
    }
    return words;
}

// The bare name of an option word: no leading +/-, no quotes.
QString nameOf(QStringView word)
{
    QString name = word.toString();
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    qsizetype skip = 0;
    while (skip < name.size() && (name[skip] == QLatin1Char('+') || name[skip] == QLatin1Char('-')))
        ++skip;
    return name.mid(skip).toLower();
}

// The short forms are whole option names only ("-pw x", "pw=x"): "-pwr 3" or the map of
// "+map pw" is no password.
bool isSecretName(const QString& name, bool option)
{
    return name.contains(QLatin1String("password")) || name.contains(QLatin1String("passwd"))
           || (option && (name == QLatin1String("pw") || name == QLatin1String("pwd") || name == QLatin1String("pass")));
}

bool isOptionWord(QStringView word)
{
    return word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('+'));
}

bool isSetCommand(const QString& name)
{
    return name == QLatin1String("set") || name == QLatin1String("seta") || name == QLatin1String("sets")
           || name == QLatin1String("setu");
}

// A word that starts the next console command is no value.
bool isValue(QStringView text, const Span& w)
{
    return text[w.begin] != QLatin1Char('+');
}

// Values of name=value pairs inside one word (`-pw=x`, `map?AdminPassword=x?game=y`).
void pairValues(QStringView text, const Span& w, std::vector<Span>& masked)
{
    qsizetype segment = w.begin;
    for (qsizetype i = w.begin; i <= w.end; ++i) {
        if (i < w.end && text[i] != QLatin1Char('?') && text[i] != QLatin1Char('&'))
            continue;
        const qsizetype eq = text.mid(segment, i - segment).indexOf(QLatin1Char('='));
        if (eq > 0 && isSecretName(nameOf(text.mid(segment, eq)), true))
            masked.push_back({segment + eq + 1, i});
        segment = i + 1;
    }
}

}  // namespace

QString maskSecrets(const QString& text)
{
    if (!text.contains(QLatin1String("pass"), Qt::CaseInsensitive) && !text.contains(QLatin1String("pw"), Qt::CaseInsensitive))
        return text;
    const QStringView view(text);
    const std::vector<Span> words = wordsOf(view);
    std::vector<Span> masked;
    for (size_t i = 0; i < words.size(); ++i) {
        const QStringView word = view.mid(words[i].begin, words[i].end - words[i].begin);
        if (word.contains(QLatin1Char('='))) {
            pairValues(view, words[i], masked);
            continue;
        }
        size_t nameAt = i;
        if (isSetCommand(nameOf(word)) && i + 1 < words.size())
            nameAt = i + 1;
        const Span& nameWord = words[nameAt];
        const QStringView name = view.mid(nameWord.begin, nameWord.end - nameWord.begin);
        if (!isSecretName(nameOf(name), isOptionWord(name) || nameAt != i))
            continue;
        if (nameAt + 1 < words.size() && isValue(view, words[nameAt + 1])) {
            masked.push_back(words[nameAt + 1]);
            i = nameAt + 1;
        }
    }
    if (masked.empty())
        return text;
    QString out;
    qsizetype from = 0;
    for (const Span& s : masked) {
        if (s.begin < from)
            continue;
        out += view.mid(from, s.begin - from);
        if (s.end > s.begin)
            out += kSecretMask;
        from = s.end;
    }
    out += view.mid(from);
    return out;
}
