// The window and the tray icon on a real display: trayer as the tray host, openbox as the window
// manager, clicks through XTest. Screenshots of the window and the dialogs go to the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUdpSocket>
#include <QWindow>

#include "common/settings_dialog/settings_dialog.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/shell/startup_dialog.h"
#include "supervisor/shell/tray.h"
#include "tests/supervisor/shell/desktop_session.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

using namespace std::chrono_literals;

using desktoptest::outputFolder;
using desktoptest::pumpUntil;
using desktoptest::trayWindow;

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// Saves a picture of the widget; false when it came out blank.
bool keepShot(QWidget& w, const QString& name)
{
    const QImage image = w.grab().toImage();
    if (image.isNull() || !image.save(outputFolder() + QLatin1Char('/') + name, "PNG"))
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}


class DesktopShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktoptest::skipReason.empty())
            GTEST_SKIP() << desktoptest::skipReason;
        m_x = xcb_connect(desktoptest::display.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_x), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    }
    void TearDown() override
    {
        window.reset();
        if (m_x)
            xcb_disconnect(m_x);
    }

    MainWindow& open(const QString& commandLine)
    {
        inst.load(commandLine);
        window = std::make_unique<MainWindow>(
            *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
        window->show();
        inst.engine->desktop().refreshTray();
        return *window;
    }

    // True while the tray host holds the icon: its window has been reparented away from the root.
    bool embedded()
    {
        QWidget* w = trayWindow();
        if (!w || !w->isVisible())
            return false;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, static_cast<xcb_window_t>(w->winId())), nullptr);
        const bool inTray = r && r->parent != m_root && r->parent != XCB_NONE;
        std::free(r);
        return inTray;
    }

    void doubleClickTrayIcon()
    {
        QWidget* w = trayWindow();
        ASSERT_NE(w, nullptr);
        xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
            m_x, xcb_translate_coordinates(m_x, static_cast<xcb_window_t>(w->winId()), m_root, 0, 0), nullptr);
        ASSERT_NE(r, nullptr);
        const int16_t x = static_cast<int16_t>(r->dst_x + w->width() / 2);
        const int16_t y = static_cast<int16_t>(r->dst_y + w->height() / 2);
        std::free(r);
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, x, y, 0);
        for (int i = 0; i < 2; ++i) {
            xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(m_x);
    }

    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    std::unique_ptr<MainWindow> window;
    xcb_connection_t* m_x = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

}  // namespace

TEST_F(DesktopShell, TrayIconFollowsTheStateHidesTheWindowAndComesBackWithItsHost)
{
    MainWindow& w = open(QStringLiteral("zelt -port 27015"));
    ASSERT_TRUE(pumpUntil([this] { return embedded(); })) << "the tray icon did not dock in trayer";
    Tray& tray = w.tray();

    // The tip: the instance's folder name, or the SYSTRAY text, then the command line.
    inst.engine->desktop().refreshTray();
    const QString name = QDir(inst.folder.path()).dirName();
    EXPECT_EQ(tray.tip(), QStringLiteral("TKV0.95b-") + name + QStringLiteral("\r\nzelt -port 27015"));
    EXPECT_EQ(tray.icon().toolTip(), name + QStringLiteral(" (running)\nTKV0.95b-") + name + QStringLiteral("\nzelt -port 27015"));
    inst.engine->remoteAccess().trayText = QStringLiteral("CTF night");
    inst.engine->desktop().refreshTray();
    EXPECT_EQ(tray.tip(), QStringLiteral("TKV0.95b\r\nCTF night\r\nzelt -port 27015"));

    // The picture: running while supervised, stopped after Stop.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(22).toImage(); };
    EXPECT_EQ(picture(tray.icon().icon()), picture(trayPicture(QStringLiteral("TrayRunning"))));
    inst.engine->lifecycle().requestStop();
    inst.engine->desktop().refreshTray();
    EXPECT_EQ(picture(tray.icon().icon()), picture(trayPicture(QStringLiteral("TrayStopped"))));
    EXPECT_EQ(picture(w.windowIcon()), picture(trayPicture(QStringLiteral("TrayStopped"))));

    // Minimised, the window leaves for the tray at the next tray tick (every 2 s).
    // On a busy display the first exposure is sometimes never reported; shown again, it is.
    const auto exposed = [&] { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); };
    for (int i = 0; i < 4 && !pumpUntil(exposed, 5000); ++i) {
        std::printf("the window was not exposed after %d s: shown again\n", 5 * (i + 1));
        w.showNormal();
        w.raise();
    }
    ASSERT_TRUE(exposed());
    QElapsedTimer hiding;
    hiding.start();
    w.showMinimized();
    ASSERT_TRUE(pumpUntil([&] { return !w.isVisible(); }, 8000)) << "minimised window was not hidden";
    std::printf("hidden to the tray after %lld ms\n", static_cast<long long>(hiding.elapsed()));
    EXPECT_TRUE(w.findChild<QAction*>(QStringLiteral("cancelAction"))->isVisible());

    // A double click on the icon brings it back, not minimised.
    doubleClickTrayIcon();
    ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); })) << "double click did not restore the window";
    EXPECT_FALSE(w.isMinimized());
    inst.engine->desktop().refreshTray();
    EXPECT_FALSE(w.findChild<QAction*>(QStringLiteral("cancelAction"))->isVisible());

    // The tray host goes away and comes back: so does the icon.
    desktoptest::trayHost.stop();
    EXPECT_TRUE(pumpUntil([&] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
    // Without a tray the window stays on the taskbar when minimised.
    w.showMinimized();
    pumpFor(2500);
    EXPECT_TRUE(w.isVisible());
    w.showNormal();
    ASSERT_TRUE(desktoptest::startTrayHost());
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(pumpUntil([this] { return embedded(); }, 10000)) << "the icon did not come back to the new tray";
    std::printf("icon back in the new tray after %lld ms\n", static_cast<long long>(back.elapsed()));
}

TEST_F(DesktopShell, ScreenshotsOfTheWindowAndTheDialogs)
{
    inst.useRealProcesses();
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    const QString zelt = qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/zelt");
    MainWindow& w = open(QStringLiteral("'%1' -port %2 +map q3dm17").arg(zelt).arg(port));
    // Two checks: the first shows the server running, the second has its status reply.
    for (int i = 0; i < 2; ++i) {
        pumpFor(1500);
        inst.engine->watchdog().runCycle();
    }
    pumpFor(800);
    inst.engine->desktop().refreshTray();
    ASSERT_TRUE(pumpUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 20000));
    EXPECT_TRUE(inst.engine->state().statusText().startsWith(QStringLiteral("Program Running")))
        << inst.engine->state().statusText().toStdString();
    EXPECT_TRUE(keepShot(w, QStringLiteral("window-collapsed.png")));
    w.findChild<QPushButton*>(QStringLiteral("expandToggle"))->click();
    pumpFor(300);
    EXPECT_TRUE(keepShot(w, QStringLiteral("window-expanded.png")));

    SettingsDialog* settings = w.showSettingsDialog();
    const char* pages[] = {"general", "priority-affinity", "linux", "query-checking", "email"};
    for (int page = 0; page < 5; ++page) {
        settings->showPage(static_cast<SettingsDialog::Page>(page));
        pumpFor(200);
        EXPECT_TRUE(keepShot(*settings, QStringLiteral("settings-%1.png").arg(QLatin1String(pages[page])))) << pages[page];
    }
    settings->close();
    StartupDialog* startup = w.showStartupDialog();
    pumpFor(200);
    EXPECT_TRUE(keepShot(*startup, QStringLiteral("autorun.png")));
    startup->close();
    inst.engine->shutDown();
}
