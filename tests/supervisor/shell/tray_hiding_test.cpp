// Hiding to the tray as the X server sees it, under openbox with trayer as the tray host: the
// window minimised through the window manager, or started minimised, is withdrawn (unmapped, off
// the window manager's client list) and stays so; the tray menu's Show brings it back painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>

#include "supervisor/shell/main_window.h"
#include "supervisor/shell/tray.h"
#include "tests/supervisor/shell/desktop_session.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

using namespace std::chrono_literals;

using desktoptest::outputFolder;
using desktoptest::pumpUntil;
using desktoptest::trayWindow;

enum class Road { MinimisedByTheWindowManager, StartedMinimised };

class TrayHiding : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        if (!desktoptest::skipReason.empty())
            GTEST_SKIP() << desktoptest::skipReason;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        m_x = xcb_connect(desktoptest::display.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_x), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        m_clientList = atom("_NET_CLIENT_LIST");
    }
    void TearDown() override
    {
        window.reset();
        if (m_x)
            xcb_disconnect(m_x);
    }

    // The order of the real program: the window is shown, then the engine starts up and sets
    // the window state from line 1 of tallowick.cfg.
    MainWindow& open(bool startMinimised)
    {
        inst.writeSettings(settingsWith({{1, startMinimised ? "1" : "0"}}));
        inst.make(QStringLiteral("zelt -port 27015"));
        window = std::make_unique<MainWindow>(
            *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
        window->show();
        inst.engine->startUp();
        return *window;
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    uint8_t mapState(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(m_x, xcb_get_window_attributes(m_x, w), nullptr);
        const uint8_t state = r ? r->map_state : 0xff;
        std::free(r);
        return state;
    }
    bool managed(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        bool listed = false;
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            listed = std::find(ids, ids + xcb_get_property_value_length(r) / 4, w) != ids + xcb_get_property_value_length(r) / 4;
        }
        std::free(r);
        return listed;
    }
    uint32_t wmState(xcb_window_t w)
    {
        const xcb_atom_t name = atom("WM_STATE");
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_x, xcb_get_property(m_x, 0, w, name, name, 0, 1), nullptr);
        uint32_t state = XCB_ICCCM_WM_STATE_WITHDRAWN;
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            state = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return state;
    }
    bool onScreen(xcb_window_t w) { return mapState(w) == XCB_MAP_STATE_VIEWABLE && managed(w); }
    bool withdrawn(xcb_window_t w) { return mapState(w) == XCB_MAP_STATE_UNMAPPED && !managed(w); }

    bool iconDocked()
    {
        QWidget* w = trayWindow();
        if (!w || !w->isVisible())
            return false;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, static_cast<xcb_window_t>(w->winId())), nullptr);
        const bool inTray = r && r->parent != m_root && r->parent != XCB_NONE;
        std::free(r);
        return inTray;
    }

    // What the X server holds in the window, as the user would see it.
    QImage serverPicture(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, w), nullptr);
        if (!g)
            return {};
        const uint16_t width = g->width, height = g->height;
        std::free(g);
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
        QImage image;
        if (r && xcb_get_image_data_length(r) >= width * height * 4)
            image = QImage(xcb_get_image_data(r), width, height, width * 4, QImage::Format_RGB32).copy();
        std::free(r);
        return image;
    }
    static bool painted(const QImage& image)
    {
        if (image.isNull())
            return false;
        qint64 lit = 0, all = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2, ++all)
                lit += (image.pixel(x, y) & 0xffffff) != 0;
        return lit * 2 > all;
    }

    // The pointer comes from a little way off in steps: a menu takes a release as a choice only
    // once the pointer has moved since it opened.
    void click(int button, QPoint at)
    {
        for (int step = 8; step >= 0; --step) {
            xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(at.x() - step * 3),
                                static_cast<int16_t>(at.y()), 0);
            xcb_flush(m_x);
            pumpUntil([] { return false; }, 20);
        }
        pumpUntil([] { return false; }, 100);
        xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_x);
    }

    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    std::unique_ptr<MainWindow> window;
    xcb_connection_t* m_x = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_clientList = XCB_NONE;
};

}  // namespace

TEST_P(TrayHiding, IsWithdrawnStaysSoAndComesBackPaintedFromTheTrayMenu)
{
    const bool startMinimised = GetParam() == Road::StartedMinimised;
    MainWindow& w = open(startMinimised);
    ASSERT_TRUE(pumpUntil([this] { return iconDocked(); })) << "the tray icon did not dock in trayer";
    const auto id = static_cast<xcb_window_t>(w.winId());

    if (!startMinimised) {
        ASSERT_TRUE(pumpUntil([&] { return onScreen(id); })) << "openbox did not take the window";
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(id)});
        ASSERT_TRUE(xdotool.waitForFinished(10000));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    }

    // Within a tray tick or two the window leaves the screen and the taskbar...
    QElapsedTimer hiding;
    hiding.start();
    ASSERT_TRUE(pumpUntil([&] { return withdrawn(id); })) << "map state " << int(mapState(id)) << ", managed " << managed(id);
    std::printf("withdrawn after %lld ms\n", static_cast<long long>(hiding.elapsed()));
    // ...and does not come back by itself over the next ticks.
    EXPECT_FALSE(pumpUntil([&] { return !withdrawn(id); }, 4500)) << "the hidden window came back";
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(iconDocked());

    // The tray menu opens on a right click, Show first.
    Tray& tray = w.tray();
    QWidget* icon = trayWindow();
    ASSERT_NE(icon, nullptr);
    click(3, icon->mapToGlobal(icon->rect().center()));
    ASSERT_TRUE(pumpUntil([&] {
        return tray.menu().isVisible() && tray.menu().windowHandle() && tray.menu().windowHandle()->isExposed();
    })) << "no menu on a right click";
    QAction* first = tray.menu().actions().value(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Show"));
    const QPoint target = tray.menu().mapToGlobal(tray.menu().actionGeometry(first).center());
    click(1, target);
    ASSERT_TRUE(pumpUntil([&] { return onScreen(id) && wmState(id) == XCB_ICCCM_WM_STATE_NORMAL; }))
        << "Show did not bring the window back: map state " << int(mapState(id)) << ", managed " << managed(id)
        << ", WM_STATE " << wmState(id) << ", visible " << w.isVisible() << ", minimised " << w.isMinimized();
    EXPECT_TRUE(pumpUntil([&] { return !w.isMinimized(); }));
    QImage shot;
    EXPECT_TRUE(pumpUntil([&] { return painted(shot = serverPicture(id)); })) << "the window came back unpainted";
    shot.save(outputFolder() + (startMinimised ? QStringLiteral("/tray-shown-after-start-minimised.png")
                                               : QStringLiteral("/tray-shown-after-minimise.png")));

    // Shown, the same entry reads Hide and withdraws the window again.
    EXPECT_EQ(first->text(), QStringLiteral("Hide"));
    first->trigger();
    EXPECT_TRUE(pumpUntil([&] { return withdrawn(id); }));
    EXPECT_FALSE(pumpUntil([&] { return !withdrawn(id); }, 2500)) << "the hidden window came back";
    inst.engine->shutDown();
}

INSTANTIATE_TEST_SUITE_P(Roads, TrayHiding, ::testing::Values(Road::MinimisedByTheWindowManager, Road::StartedMinimised),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return info.param == Road::StartedMinimised ? "StartedMinimised" : "MinimisedThroughOpenbox";
                         });
