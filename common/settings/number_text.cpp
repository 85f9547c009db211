// Numbers in the settings file: a lenient leading-number parse and a locale-free writer.
#include "common/settings/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - '0';
    const char16_t lower = c.toLower().unicode();
    if (lower >= u'a' && lower <= u'f')
        return lower - u'a' + 10;
    return -1;
}

// &H and up to 8 hex digits; 4 or fewer are a 16-bit value, so &HFFFF is -1.
std::optional<double> parseHex(const std::u16string& s, size_t pos)
{
    uint32_t value = 0;
    int digits = 0;
    for (; pos < s.size(); ++pos) {
        const int d = hexValue(QChar(s[pos]));
        if (d < 0)
            break;
        if (++digits > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    if (digits <= 4)
        return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(value)));
    return static_cast<double>(static_cast<int32_t>(value));
}

// Decimal magnitude of a number that does not fit a double: above 0 it overflowed, else it
// is too small to tell from 0.
long magnitude(const std::string& mantissa, long exponent)
{
    const size_t point = mantissa.find('.');
    const size_t intLen = point == std::string::npos ? mantissa.size() : point;
    const size_t firstNonZero = mantissa.find_first_not_of("0.");
    if (firstNonZero == std::string::npos)
        return 0;
    if (firstNonZero < intLen)
        return static_cast<long>(intLen - firstNonZero) + exponent;
    return -static_cast<long>(firstNonZero - intLen - 1) + exponent;
}

}  // namespace

std::optional<double> parseLeadingNumber(const QString& line)
{
    // Blanks count nowhere, not even inside the number: " 1 2" is 12.
    std::u16string s;
    s.reserve(static_cast<size_t>(line.size()));
    for (const QChar c : line) {
        if (!isBlank(c))
            s.push_back(c.unicode());
    }

    size_t pos = 0;
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h'))
        return parseHex(s, 2);

    bool negative = false;
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        negative = s[pos] == u'-';
        ++pos;
    }

    std::string mantissa;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; pos < s.size(); ++pos) {
        const QChar c(s[pos]);
        if (isDigit(c)) {
            seenDigit = true;
            mantissa.push_back(static_cast<char>(c.unicode()));
        } else if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
            mantissa.push_back('.');
        } else {
            break;
        }
    }
    if (!seenDigit)
        return 0.0;

    // An exponent counts only with at least one digit: "1e" is 1.
    std::string text = mantissa;
    long exponent = 0;
    if (pos + 1 < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
        size_t p = pos + 1;
        bool expNegative = false;
        if (s[p] == u'+' || s[p] == u'-') {
            expNegative = s[p] == u'-';
            ++p;
        }
        if (p < s.size() && isDigit(QChar(s[p]))) {
            std::string digits;
            for (; p < s.size() && isDigit(QChar(s[p])); ++p) {
                digits.push_back(static_cast<char>(s[p]));
                if (exponent < 100000)
                    exponent = exponent * 10 + (s[p] - u'0');
            }
            if (expNegative)
                exponent = -exponent;
            text += (expNegative ? "e-" : "e") + digits;
        }
    }

    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        if (magnitude(mantissa, exponent) > 0)
            return std::nullopt;
        value = 0;
    } else if (ec != std::errc()) {
        return 0.0;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    // Adding 0.0 turns -0 into 0, so "-0" reads and writes back as 0.
    return (negative ? -value : value) + 0.0;
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below + 0.0;
    if (fraction > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below + 0.0 : below + 1.0;
}

QString numberText(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");
    // Fifteen significant digits, the most a double always carries through text and back.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("-0.")))
        text.remove(1, 1);
    return text;
}
