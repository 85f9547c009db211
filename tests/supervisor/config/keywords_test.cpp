// Keyword replacement, lookup and setting, and the readers of launch lines.
#include "supervisor/config/keywords.h"

#include <gtest/gtest.h>

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(Keywords, ExpandKeywordsReplacesEveryKeyword)
{
    const struct {
        const char* line;
        const char* want;
    } cases[] = {
        {"zelt.exe +map *TKAUTOMAP=de_dust2* -port 27015", "zelt.exe +map de_dust2 -port 27015"},
        {"zelt.exe +map *TKAUTOMAP* -port 27015", "zelt.exe +map   -port 27015"},  // bare: one blank
        {"x *TKA=1* y *TKB=2*", "x 1 y 2"},
        {"+map *tkMap=Bounce*", "+map Bounce"},  // found in any case, letters kept
        {"*TKA=x=y*", "x=y"},                    // the value starts after the first "="
        {"a*TKA=*b", "ab"},
        {"*TKA=1*TKB=2*", "1TKB=2*"},            // the shared asterisk closes the first one
        {"a *TKB=1", "a *TKB=1"},                // never closed
        {"a *TKB=1 *TKC=2", "a 1 TKC=2"},        // closed by the next opener
        // An empty value is replaced by nothing and the walk goes on one character later, so an
        // opener right after it is passed over.
        {"*TKA=**TKB=2*", "*TKB=2*"},
        {"no keywords here", "no keywords here"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(s(expandKeywords(q(c.line))), c.want);
    }
}

TEST(Keywords, KeywordValueMatchesWholeNamesInAnyCase)
{
    const struct {
        const char* line;
        const char* keyword;
        const char* want;
    } cases[] = {
        {"zelt +map *TKAUTOMAP=de_dust2* -port 1", "*TKAUTOMAP*", "de_dust2"},
        {"zelt +map *tkautomap=2fort*", "*TKAUTOMAP*", "2fort"},
        {"zelt +map *TKAUTOMAP=2fort*", "*tkautomap*", "2fort"},
        {"zelt +map *TKAUTOMAP=x*", "*TKAUTO*", ""},
        {"*TKMAP=a* *TKAUTOMAP=b*", "*TKAUTOMAP*", "b"},
        {"*TKAUTOMAP=a* *TKMAP=b*", "*TKMAP*", "b"},
        {"*TKA=1* *TKA=2*", "*TKA*", "1"},
        {"+map *TKAUTOMAP* +x", "*TKAUTOMAP*", ""},  // bare: no value
        {"*TKA=* *TKB=2*", "*TKB*", "2"},
        {"*TKA=1*TKB=2*", "*TKB*", ""},             // lost its opener to the first keyword
        {"a *TKB=1", "*TKB*", ""},
        {"*TKAUTOMAP=x*", "", ""},
        // The web page's short form passes the name alone: any keyword holding it matches.
        {"*TKAUTOMAP=x*", "MAP*", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.keyword);
        EXPECT_EQ(s(keywordValue(q(c.line), q(c.keyword))), c.want);
    }
}

TEST(Keywords, SetKeywordValueSetsEveryOccurrenceAndAddsNone)
{
    const struct {
        const char* line;
        const char* keyword;
        const char* value;
        const char* want;
    } cases[] = {
        {"zelt +map *TKAUTOMAP=bounce* +x *TKAUTOMAP*", "*TKAUTOMAP*", "crossfire",
         "zelt +map *TKAUTOMAP=crossfire* +x *TKAUTOMAP=crossfire*"},
        {"zelt +map de_dust2", "*TKAUTOMAP*", "crossfire", "zelt +map de_dust2"},
        {"+map *tkAutoMap=bounce*", "*TKAUTOMAP*", "Crossfire", "+map *tkAutoMap=Crossfire*"},
        {"*TKAUTOMAP=x* *TKMAP=y*", "*TKMAP*", "z", "*TKAUTOMAP=x* *TKMAP=z*"},
        {"*TKMAP=y* *TKAUTOMAP=x*", "*TKAUTOMAP*", "z", "*TKMAP=y* *TKAUTOMAP=z*"},
        {"*TKA=1*", "*TKA*", "", "*TKA=*"},
        {"*TKA=1*TKB=2*", "*TKB*", "5", "*TKA=1*TKB=5*"},  // the shared asterisk opens the second
        {"*TKA=1*TKB=2*", "*TKA*", "9", "*TKA=9*TKB=2*"},
        {"a *TKB=1", "*TKB*", "5", "a *TKB=1"},
        {"zelt *TKA=1*", "", "5", "zelt *TKA=1*"},
        {"*TKA*", "*TKA*", "*TKA*", "*TKA=*TKA**"},        // a value is not walked again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.keyword + " = " + c.value);
        EXPECT_EQ(s(setKeywordValue(q(c.line), q(c.keyword), q(c.value))), c.want);
    }
}

TEST(Keywords, SetValueIsWhatTheLaunchLineAndLookupSee)
{
    const QString line = setKeywordValue(q("zelt +map *TKAUTOMAP* -port 1"), q("*TKAUTOMAP*"), q("bounce"));
    EXPECT_EQ(s(expandKeywords(line)), "zelt +map bounce -port 1");
    EXPECT_EQ(s(keywordValue(line, q("*TKAUTOMAP*"))), "bounce");
}

TEST(CommandLineReaders, ArgumentAfterTakesTheWordAfterMarkerAndSeparator)
{
    const char* const launched = "zelt.exe -game cstrike -port  27016 +maxplayers 16";
    const struct {
        const char* line;
        const char* find;
        const char* spacer;
        const char* want;
    } cases[] = {
        {launched, "-port", " ", "27016"},
        {launched, "-PORT", " ", "27016"},
        {launched, "+maxplayers", " ", "16"},  // at the end of the line
        {launched, "-ip", " ", ""},
        {"cod_lnxded +set net_port 28961 +set net_ip 10.0.0.2", "+set net_port", " ", "28961"},
        {"cod_lnxded +set net_port 28961 +set net_ip 10.0.0.2", "+set net_ip", " ", "10.0.0.2"},
        {"server.exe port=7777 Multihome=10.0.0.2", "PORT", "=", "7777"},
        {"server.exe port=7777 Multihome=10.0.0.2", "multihome", "=", "10.0.0.2"},
        {"server.exe port 7777", "port", "=", "server.exe"},  // no spacer: from the line's start
        {"zelt -port  ", "-port", " ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.find);
        EXPECT_EQ(s(argumentAfter(q(c.line), q(c.find), q(c.spacer))), c.want);
    }
}

TEST(CommandLineReaders, WithoutProgramFolderTakesTheFolderOffTheExecutableOnly)
{
    const struct {
        const char* line;
        const char* want;
    } cases[] = {
        // Windows lines keep their old results.
        {R"(c:\games\hl\zelt.exe -game c:\mods\x.exe)", R"(zelt.exe -game c:\mods\x.exe)"},
        {R"(.\zelt.exe -x c:\a\b.exe)", R"(zelt.exe -x c:\a\b.exe)"},
        {R"(C:\Games\ZELT.EXE)", "ZELT.EXE"},
        {R"(zelt.exe -game c:\mods\x.exe)", R"(zelt.exe -game c:\mods\x.exe)"},
        // POSIX lines: the first word's folder goes, arguments stay.
        {"/srv/hl/zelt -game /mods/x", "zelt -game /mods/x"},
        {"./zelt -port 1", "zelt -port 1"},
        {R"("./zelt -port 1")", R"("zelt -port 1")"},
        {"'/srv/my games/my zelt' -x", "'my zelt' -x"},
        {R"("/srv/my games"/zelt -x)", "zelt -x"},
        {R"(/srv/my\ games/zelt -x)", "zelt -x"},
        {"c:/games/zelt.exe -x", "zelt.exe -x"},
        {"  /srv/zelt -x", "  zelt -x"},
        {"zelt -game /mods/x", "zelt -game /mods/x"},
        {R"(zelt +exec my\ server.cfg)", R"(zelt +exec my\ server.cfg)"},
        {"/z", "/z"},  // two characters or less stay
        {"ab", "ab"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(s(withoutProgramFolder(q(c.line))), c.want);
    }
}

}  // namespace
