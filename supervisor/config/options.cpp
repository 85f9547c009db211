// The supervisor's leading options: one token per call, matched by prefix in a fixed order.
#include "supervisor/config/options.h"

#include <array>

#include "common/settings/number_text.h"

namespace {

struct OptionName {
    const char16_t* name;
    CommandOption option;
};

// Order matters: a token is taken by the first name it starts with.
constexpr std::array<OptionName, 17> kOptions = {{
    {u"/L0", CommandOption::L0},
    {u"/L1", CommandOption::L1},
    {u"/P1", CommandOption::P1},
    {u"/P2", CommandOption::P2},
    {u"/P3", CommandOption::P3},
    {u"/P4", CommandOption::P4},
    {u"/P5", CommandOption::P5},
    {u"/P6", CommandOption::P6},
    {u"/FR", CommandOption::FR},
    {u"/RD", CommandOption::RD},
    {u"/DUMP", CommandOption::DUMP},
    {u"/UPTK", CommandOption::UPTK},
    {u"/NOS", CommandOption::NOS},
    {u"/NR", CommandOption::NR},
    {u"/SC", CommandOption::SC},
    {u"/SR", CommandOption::SR},
    {u"/SLEEP", CommandOption::SLEEP},
}};

// A token is 2 to 8 characters and must be followed by a blank.
constexpr qsizetype kMinTokenLength = 2;
constexpr qsizetype kMaxTokenLength = 8;

void trimLeadingBlanks(QString& line)
{
    qsizetype n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' '))
        ++n;
    line.remove(0, n);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'));
}

// True when the whole text (blanks aside) is one number: a sign, digits with at most one full
// stop, an optional exponent with digits; or &H and hexadecimal digits.
bool isWholeNumber(const QString& text)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    const auto digitsFrom = [&](auto accept) {
        const qsizetype from = i;
        while (i < s.size() && accept(s.at(i)))
            ++i;
        return i - from;
    };
    if (s.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        i = 2;
        const qsizetype digits = digitsFrom(isHexDigit);
        return digits >= 1 && digits <= 8 && i == s.size();
    }
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        ++i;
    qsizetype digits = digitsFrom(isDigit);
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        digits += digitsFrom(isDigit);
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
            ++i;
        if (digitsFrom(isDigit) == 0)
            return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<OptionToken> takeOption(QString& line)
{
    trimLeadingBlanks(line);
    if (!line.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank < kMinTokenLength || blank > kMaxTokenLength)
        return std::nullopt;
    // A second slash makes it a path ("/bin/sh -c ..."), which is the server's, not an option.
    if (line.left(blank).indexOf(QLatin1Char('/'), 1) >= 0)
        return std::nullopt;

    OptionToken t{CommandOption::Unknown, line.left(blank).toUpper(), QString(), line.left(blank)};
    line.remove(0, blank + 1);
    trimLeadingBlanks(line);
    for (const OptionName& o : kOptions) {
        const QString name = QString::fromUtf16(o.name);
        if (t.token.startsWith(name)) {
            t.option = o.option;
            t.rest = t.token.mid(name.size());
            break;
        }
    }
    return t;
}

std::optional<double> optionNumber(const QString& rest)
{
    if (!isWholeNumber(rest))
        return std::nullopt;
    const std::optional<double> value = parseLeadingNumber(rest);
    if (!value)
        return std::nullopt;
    return roundHalfEven(*value);
}
