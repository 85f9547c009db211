// Leading-number parse, rounding and number text of the settings file.
#include "common/settings/number_text.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TEST(SettingsNumber, ParsesLeadingNumber)
{
    const struct {
        const char* line;
        double want;
    } cases[] = {
        {"  42", 42},
        {"1abc", 1},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"--3", 0},
        {"-3", -3},
        {"+7", 7},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"12,5", 12},           // a comma is never a decimal mark
        {"2.5e1", 25},
        {"1E3", 1000},
        {"2e-1", 0.2},
        {"1e", 1},              // an exponent needs digits
        {"1e+", 1},
        {"1ex", 1},
        {"1e-400", 0},          // too small to tell from 0
        {" 1 2", 12},           // blanks count nowhere, also inside the number
        {"\t- 4 . 5", -4.5},
        {"1 e 2", 100},
        {"&H1F", 31},
        {"&h1f", 31},
        {"& H 1F", 31},
        {"&H1FZ", 31},
        {"&H", 0},
        {"&HG", 0},
        {"&H7FFF", 32767},
        {"&H8000", -32768},     // up to four digits: signed 16-bit
        {"&HFFFF", -1},
        {"&H10000", 65536},     // five to eight: signed 32-bit
        {"&H0FFFF", 65535},
        {"&HFFFFFFFF", -1},
        {"&H80000000", -2147483648.0},
        {"-&H10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = parseLeadingNumber(QString::fromLatin1(c.line));
        ASSERT_TRUE(got.has_value());
        EXPECT_DOUBLE_EQ(*got, c.want);
    }
}

TEST(SettingsNumber, NegativeZeroReadsAsZero)
{
    // "-0" must not come back as "-0" when the field is written again.
    const auto got = parseLeadingNumber(QStringLiteral("-0"));
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(std::signbit(*got));
}

TEST(SettingsNumber, OverflowGivesNothing)
{
    const QString cases[] = {
        QStringLiteral("1e400"),
        QStringLiteral("-1e309"),
        QString(400, QLatin1Char('9')),
        QStringLiteral("&H123456789"),
    };
    for (const QString& line : cases) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(parseLeadingNumber(line).has_value());
    }
}

TEST(SettingsNumber, RoundsHalfToEven)
{
    const struct {
        double value;
        double want;
    } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {0.49, 0}, {0.51, 1}, {-3.7, -4}, {7, 7}, {2147483647.5, 2147483648.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfEven(c.value), c.want);
    }
    EXPECT_FALSE(std::signbit(roundHalfEven(-0.5)));
}

TEST(SettingsNumber, WritesShortestText)
{
    const struct {
        double value;
        const char* want;
    } cases[] = {
        {5, "5"},
        {7.5, "7.5"},
        {0.5, ".5"},
        {-0.5, "-.5"},
        {0, "0"},
        {-0.0, "0"},
        {1.234, "1.234"},
        {0.001, ".001"},
        {-12, "-12"},
        {1.0 / 3.0, ".333333333333333"},
        {2147483647, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1e20, "1E+20"},
        {-2.5e20, "-2.5E+20"},
        {1e-5, "1E-05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.want));
    }
}

TEST(SettingsNumber, TextReadsBackAsTheSameNumber)
{
    const double values[] = {0, 5, 7.5, 0.5, -0.5, 1.234, 0.001, -32768, 4294967295.0, 1e20, -2.5e-7, 123456.789};
    for (double v : values) {
        SCOPED_TRACE(v);
        const auto back = parseLeadingNumber(numberText(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(SettingsNumber, IgnoresTheUserLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(numberText(7.5), QStringLiteral("7.5"));
    EXPECT_EQ(parseLeadingNumber(QStringLiteral("7,5")), 7.0);
    QLocale::setDefault(before);
}

}  // namespace
