// The executable word of a launch line and the server folder it names.
#include "supervisor/config/server_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerPath, FirstWordSplitsAsAShellWould)
{
    const struct {
        const char* line;
        const char* word;
        qsizetype begin;
        qsizetype end;
    } cases[] = {
        {"zelt -port 1", "zelt", 0, 4},
        {"  zelt", "zelt", 2, 6},
        {R"(my\ zelt -x)", "my zelt", 0, 8},
        {R"('a b'"c d"e f)", "a bc de", 0, 11},
        {R"("a\"b\\c\d" x)", R"(a"b\c\d)", 0, 11},  // in double quotes \d stays as it is
        {R"('a\b' x)", R"(a\b)", 0, 5},
        {"'unclosed x", "unclosed x", 0, 11},
        {R"(zelt\)", R"(zelt\)", 0, 5},
        {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const FirstWord w = firstWordOf(QString::fromUtf8(c.line));
        EXPECT_EQ(w.text.toStdString(), c.word);
        EXPECT_EQ(w.begin, c.begin);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.charEnd.size(), static_cast<size_t>(w.text.size()));
        EXPECT_EQ(w.quote.size(), static_cast<size_t>(w.text.size()));
    }
}

TEST(ServerPath, FolderOfTheExecutable)
{
    const QString instance = QStringLiteral("/home/tk/inst1");
    const struct {
        const char* line;
        const char* folder;  // nullptr: no folder named
        bool fromInstance;
    } cases[] = {
        {"/srv/hl/zelt -game /mods/x", "/srv/hl", false},
        {"/zelt -port 1", "/", false},
        {"//srv//hl/./zelt", "/srv/hl", false},
        {R"("/srv/my games/zelt" -x)", "/srv/my games", false},
        {R"(/srv/my\ games/zelt -x)", "/srv/my games", false},
        {"./zelt -port 1", "/home/tk/inst1", true},
        {"../shared/zelt", "/home/tk/shared", true},
        {"bin/zelt -x", "/home/tk/inst1/bin", true},
        {"'./my server/zelt'", "/home/tk/inst1/my server", true},
        {"zelt -game /mods/x", nullptr, false},
        {R"(c:\games\zelt.exe -game x)", nullptr, false},
        // A server on a Linux host: no local folder at all.
        {"LX:/home/game/srv/start.sh +map de_dust", nullptr, false},
        {"lx:/srv/run", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ServerFolder> got = serverFolderOf(QString::fromUtf8(c.line), instance);
        ASSERT_EQ(got.has_value(), c.folder != nullptr);
        if (got) {
            EXPECT_EQ(got->folder.toStdString(), c.folder);
            EXPECT_EQ(got->fromInstanceFolder, c.fromInstance);
        }
    }
}

}  // namespace
