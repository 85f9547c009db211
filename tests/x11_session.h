// Test display servers of a test's own: an Xvfb on a free display number, openbox on demand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QStandardPaths>
#include <QString>

#include "tests/child_process.h"

namespace x11test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testkit::Child;
using testkit::waitUntil;

// The test's own look at the display, to set windows up and to check what the desktop did.
class XClient {
public:
    explicit XClient(const std::string& display)
    {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XClient() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t* c() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    std::vector<uint32_t> cardinals(xcb_window_t w, xcb_atom_t property)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        std::vector<uint32_t> v;
        if (r && r->format == 32) {
            const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
            v.assign(p, p + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return v;
    }
    bool hasWindowManager() { return !cardinals(m_root, atom("_NET_SUPPORTING_WM_CHECK")).empty(); }
    uint8_t mapState(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const uint8_t state = r ? r->map_state : 0xff;
        std::free(r);
        return state;
    }
    std::optional<uint32_t> wmState(xcb_window_t w)
    {
        const std::vector<uint32_t> v = cardinals(w, atom("WM_STATE"));
        return v.empty() ? std::nullopt : std::optional<uint32_t>(v[0]);
    }
    xcb_window_t focus()
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    }
    // The root's child that holds `w`: a window manager's frame, or `w` itself.
    xcb_window_t topOf(xcb_window_t w)
    {
        for (;;) {
            xcb_query_tree_reply_t* r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
            const xcb_window_t parent = r ? r->parent : m_root;
            std::free(r);
            if (parent == m_root)
                return w;
            w = parent;
        }
    }
    xcb_window_t createWindow(bool map)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (map)
            xcb_map_window(m_c, w);
        return w;
    }
    void setText(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const QByteArray& bytes)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(bytes.size()),
                            bytes.constData());
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

// An Xvfb on a display number it picks itself, so that tests running side by side never meet.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("DISPLAY").isEmpty())
            GTEST_SKIP() << "no display: GUI tests run under scripts/test";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        m_display = testkit::startXvfb(m_xvfb);
        ASSERT_FALSE(m_display.empty()) << "Xvfb did not start";
        m_x.emplace(m_display);
        ASSERT_TRUE(m_x->ok());
    }

    void startWindowManager()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(m_wm.start({"openbox", "--sm-disable"}, m_display));
        ASSERT_TRUE(waitUntil([this] { return m_x->hasWindowManager(); })) << "openbox did not start";
        // It announces itself before it takes requests, and a window mapped in between may be
        // left alone: wait until it manages one of ours.
        const xcb_window_t probe = m_x->createWindow(false);
        const bool managed = waitUntil([&] {
            xcb_unmap_window(m_x->c(), probe);
            xcb_map_window(m_x->c(), probe);
            m_x->sync();
            return waitUntil([&] { return m_x->wmState(probe).has_value(); }, 300ms);
        });
        xcb_destroy_window(m_x->c(), probe);
        m_x->sync();
        ASSERT_TRUE(managed) << "openbox manages no window";
    }

    QString display() const { return QString::fromStdString(m_display); }

    Child m_xvfb;
    Child m_wm;
    std::string m_display;
    std::optional<XClient> m_x;
};

}  // namespace x11test
