// The server's window under openbox: the window mode of the settings, and Window > Hide and
// Show, as the X server sees them. Hidden is withdrawn (off the screen and the taskbar),
// minimised stays on the taskbar, and Show brings either back.
#include <gtest/gtest.h>

#include <algorithm>

#include <QThread>

#include "tests/supervisor/supervision/display_supervisor.h"

namespace {

using namespace std::chrono_literals;

struct ServerWindow : DisplaySupervisor, ::testing::WithParamInterface<int> {
    void SetUp() override { setUpOnDisplay(true); }

    WindowId serverWindow(qint64 pid)
    {
        for (const TopLevelWindow& w : x->windows())
            if (w.pid == pid && w.title == QLatin1String("srv"))
                return w.id;
        return 0;
    }
    bool managed(xcb_window_t w)
    {
        const std::vector<uint32_t> list = m_x->cardinals(m_x->root(), m_x->atom("_NET_CLIENT_LIST"));
        return std::find(list.begin(), list.end(), w) != list.end();
    }
};

}  // namespace

TEST_P(ServerWindow, WindowModeAndTheWindowMenu)
{
    const int mode = GetParam();
    in.writeSettings(settingsWith({{2, mode == 1 ? "1" : "2"}}));
    Supervisor& s = in.load(qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/window_fixture --title srv"));
    const qint64 pid = s.lifecycle().pid();
    ASSERT_NE(pid, 0);
    WindowId id = 0;
    // A check sees the window once openbox has framed it, as one would some seconds after a launch.
    ASSERT_TRUE(x11test::waitUntil([&] { return (id = serverWindow(pid)) != 0 && m_x->wmState(id) == 1u; }, 10s));

    const auto iconified = [&] { return m_x->mapState(id) == XCB_MAP_STATE_UNMAPPED && m_x->wmState(id) == 3u && managed(id); };
    const auto withdrawn = [&] { return m_x->mapState(id) == XCB_MAP_STATE_UNMAPPED && !managed(id); };
    const auto shown = [&] { return m_x->mapState(id) == XCB_MAP_STATE_VIEWABLE && managed(id); };

    s.watchdog().runCycle();
    EXPECT_TRUE(x11test::waitUntil(mode == 1 ? std::function<bool()>(iconified) : std::function<bool()>(withdrawn)))
        << "map state " << int(m_x->mapState(id)) << ", managed " << managed(id);
    // Still the server's window to the supervisor, so that Show finds it.
    EXPECT_EQ(serverWindow(pid), id);

    s.windows().showServerWindow(pid);
    EXPECT_TRUE(x11test::waitUntil(shown)) << "Show left the window off the screen";
    s.windows().hideServerWindow(pid);
    EXPECT_TRUE(x11test::waitUntil(withdrawn)) << "Hide left the window on the taskbar";
    QThread::msleep(500);
    EXPECT_TRUE(withdrawn());
    s.windows().showServerWindow(pid);
    EXPECT_TRUE(x11test::waitUntil(shown));
}

INSTANTIATE_TEST_SUITE_P(Modes, ServerWindow, ::testing::Values(1, 2), [](const ::testing::TestParamInfo<int>& info) {
    return info.param == 1 ? "Minimized" : "Hidden";
});
