// The supervisor's leading options and their numbers.
#include "supervisor/config/options.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QString nameOf(CommandOption o)
{
    static const char* const names[] = {"L0", "L1", "P1", "P2", "P3", "P4", "P5", "P6", "FR", "RD",
                                        "DUMP", "UPTK", "NOS", "NR", "SC", "SR", "SLEEP", "Unknown"};
    return QString::fromLatin1(names[static_cast<int>(o)]);
}

struct LoopResult {
    QStringList options;  // "FR:30", or the bare name when the rest is empty
    QString serverLine;
};

// Runs the option loop to its end, as start-up does.
LoopResult runOptionLoop(QString line)
{
    LoopResult r;
    while (const std::optional<OptionToken> t = takeOption(line))
        r.options << nameOf(t->option) + (t->rest.isEmpty() ? QString() : QLatin1Char(':') + t->rest);
    r.serverLine = line;
    return r;
}

TEST(CommandOptions, LoopTakesLeadingOptionsAndLeavesTheServerLine)
{
    const struct {
        const char* line;
        const char* options;  // blank-separated
        const char* serverLine;
    } cases[] = {
        {"/P3 /FR30 zelt.exe -port 27016", "P3 FR:30", "zelt.exe -port 27016"},
        {"/p3 zelt.exe", "P3", "zelt.exe"},
        {"/SLEEP120 zelt.exe", "", "/SLEEP120 zelt.exe"},  // 9 characters: not a token
        {"/UPTK123 zelt", "UPTK:123", "zelt"},              // 8 characters: still one
        {"/NR", "", "/NR"},                                 // no blank after it
        {"/P3 /NR", "P3", "/NR"},
        {"/XYZ zelt.exe", "Unknown", "zelt.exe"},
        {"/TK2 /P1 zelt", "Unknown P1", "zelt"},
        {"/SR1 LOAD", "SR:1", "LOAD"},
        {"/sr1a LOAD", "SR:1A", "LOAD"},                    // the rest is upper-cased too
        {"/P10 x", "P1:0", "x"},
        {"/L0X x", "L0:X", "x"},
        {"  /NOS   /SC  zelt", "NOS SC", "zelt"},
        {"/DUMP /UPTK /NR /RD10 /SLEEP3 /L1 x", "DUMP UPTK NR RD:10 SLEEP:3 L1", "x"},
        {"/P2 /P4 /P5 /P6 x", "P2 P4 P5 P6", "x"},
        {"/NOSX /NRX x", "NOS:X NR:X", "x"},                // table order: /NOS before /NR
        {"/ zelt", "", "/ zelt"},                           // a 1-character token
        {"zelt /P3", "", "zelt /P3"},
        {"   zelt", "", "zelt"},
        {"", "", ""},
        {"/bin/sh -c 'sleep 1'", "", "/bin/sh -c 'sleep 1'"},  // a program path, not an option
        {"/P3 /opt/srv -x", "P3", "/opt/srv -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LoopResult r = runOptionLoop(QString::fromUtf8(c.line));
        EXPECT_EQ(r.options.join(QLatin1Char(' ')).toStdString(), c.options);
        EXPECT_EQ(r.serverLine.toStdString(), c.serverLine);
    }
}

TEST(CommandOptions, TokenIsUpperCasedWithoutItsBlank)
{
    QString line = QStringLiteral("/fr30   zelt");
    const std::optional<OptionToken> t = takeOption(line);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token.toStdString(), "/FR30");
    EXPECT_EQ(t->rest.toStdString(), "30");
    EXPECT_EQ(line.toStdString(), "zelt");
}

TEST(CommandOptions, NumberIsTheWholeRestRoundedHalfToEven)
{
    const struct {
        const char* rest;
        std::optional<double> want;
    } cases[] = {
        {"30", 30},     {"2.5", 2},    {"3.5", 4},    {"-5", -5},    {"+7", 7},  {".5", 0},
        {"1.5", 2},     {"5.", 5},     {"1e2", 100},  {"2.5E1", 25}, {" 12 ", 12}, {"&H10", 16},
        {"", {}},       {"x", {}},     {"30x", {}},   {"3 0", {}},   {".", {}},  {"-", {}},
        {"1e", {}},     {"1.2.3", {}}, {"&H", {}},    {"&HG", {}},   {"1e999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        const std::optional<double> got = optionNumber(QString::fromUtf8(c.rest));
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want);
        }
    }
}

}  // namespace
