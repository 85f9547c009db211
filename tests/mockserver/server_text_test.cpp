// Names the mock server shows.
#include <gtest/gtest.h>

#include "mockserver/server_text.h"

TEST(ExecutableName, IsTheRunNameWithoutFolderOrExtension) {
    const struct { const char* argv0; const char* executablePath; const char* want; } cases[] = {
        {"/usr/games/zelt", "/usr/games/zelt", "zelt"},
        {"ZELT.EXE", "/srv/zelt", "ZELT"},
        {"./my.server.x86", "/srv/zelt", "my.server"},
        // A symlink's own name, not the resolved target's.
        {"/srv/hl/hlds_run", "/opt/tallowick/bin/zelt", "hlds_run"},
        {"", "/opt/tallowick/bin/zelt", "zelt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        EXPECT_EQ(executableName(QString::fromUtf8(c.argv0), QString::fromUtf8(c.executablePath)),
                  QString::fromUtf8(c.want));
    }
}
