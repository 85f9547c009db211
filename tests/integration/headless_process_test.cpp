// A headless supervisor: no GUI of Qt's, and a server environment as the supervisor got it.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/integration/process_fixture.h"

TEST(HeadlessProcess, RunsWithoutADisplayPlatformAndLeavesTheServerItsEnvironment)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("headless"));
    const QString envFile = folder + QStringLiteral("/server-env.txt");
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("env > '%1'; exec sleep 100").arg(envFile)});
    ASSERT_TRUE(waitFor([&] { return readAll(envFile).contains("PATH="); })) << tk.output().constData();

    // Whatever the supervisor sets to choose its own event loop is not handed on.
    const QByteArray env = readAll(envFile);
    EXPECT_FALSE(env.contains("QT_NO_GLIB")) << env.constData();
    EXPECT_EQ(env.contains("\nDISPLAY="), host.env.contains(QStringLiteral("DISPLAY")));
    // Not even a display that is there is used by Qt: no platform plugin is loaded.
    const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(tk.pid()));
    EXPECT_FALSE(maps.contains("qxcb"));
    EXPECT_FALSE(maps.contains("offscreen"));
    EXPECT_TRUE(tk.stopWith(SIGTERM));
}
