// Launch-line word splitting.
#include <gtest/gtest.h>

#include <QStringList>

#include "common/text/command_words.h"

TEST(CommandWords, SplitsAsShWouldWithoutExpansion)
{
    const struct {
        const char* line;
        QStringList want;
    } cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"zelt.exe", {"zelt.exe"}},
        {"  zelt.exe  -port\t\t27015   ", {"zelt.exe", "-port", "27015"}},
        {"a\tb", {"a", "b"}},
        {"a\r\n", {"a"}},
        // Single quotes keep everything, backslashes and double quotes too.
        {"'a b'  'c\\d\"e'", {"a b", "c\\d\"e"}},
        // Double quotes: the backslash escapes only \" \\ \$ and \`; before others it stays.
        {"\"a \\\" \\\\ \\$ \\` \\n \\x\"", {"a \" \\ $ ` \\n \\x"}},
        {"\"it's\"", {"it's"}},
        // Unquoted backslash takes the next character, a blank or a quote included.
        {"a\\ b \\'c \\\"d \\\\", {"a b", "'c", "\"d", "\\"}},
        // Quoted parts glue to the unquoted text around them.
        {"pre'mid dle'\"post\"x", {"premid dlepostx"}},
        // An empty quote pair is a word of its own, wherever it stands.
        {"'' a \"\" b ''", {"", "a", "", "b", ""}},
        // Nothing is expanded.
        {"$HOME ~ * ?.cfg `id` $(id) \"$HOME *\"", {"$HOME", "~", "*", "?.cfg", "`id`", "$(id)", "$HOME *"}},
        {"c:\\srv\\zelt.exe", {"c:srvzelt.exe"}},
        // A backslash before a line end is a line continuation: both go.
        {"a\\\nb \"c\\\nd\"", {"ab", "cd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<QStringList> words = splitCommandWords(QString::fromUtf8(c.line));
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, c.want);
    }
}

TEST(CommandWords, RejectsOpenQuotesAndATrailingBackslash)
{
    for (const char* line : {"'", "\"", "a 'b c", "a \"b c", "\"a\\\"", "'a''", "a\\", "\"ab\" \\", "'x'\"y"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(splitCommandWords(QString::fromUtf8(line)).has_value());
    }
}

TEST(CommandWords, KeepsAVeryLongWordWhole)
{
    const QString big(100 * 1024, QLatin1Char('x'));
    const std::optional<QStringList> words =
        splitCommandWords(QStringLiteral("prog '") + big + QStringLiteral("' ") + big + QStringLiteral("\\ y"));
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->size(), 3);
    EXPECT_EQ(words->at(1), big);
    EXPECT_EQ(words->at(2), big + QStringLiteral(" y"));
}
