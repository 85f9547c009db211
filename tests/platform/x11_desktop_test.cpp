// The X11 desktop against real display servers: an Xvfb of each test's own, with and without
// openbox, and a Qt window program to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/x11_desktop.h"
#include "tests/qt_printers.h"
#include "tests/x11_session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace x11test;
using Clock = std::chrono::steady_clock;


QString binDir()
{
    return qEnvironmentVariable("TALLOWICK_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin"));
}

// The Qt window program; killed by its pid when the test is done with it.
class WindowProgram {
public:
    WindowProgram(const std::string& display, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(binDir() + QStringLiteral("/window_fixture"), args);
        m_p.waitForStarted(5000);
    }
    ~WindowProgram()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    qint64 pid() const { return m_p.processId(); }
    QProcess& process() { return m_p; }
    bool waitForLine(const QByteArray& line, int ms = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (m_p.canReadLine())
                if (m_p.readLine().trimmed() == line)
                    return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !m_p.waitForReadyRead(static_cast<int>(left)))
                return false;
        }
    }

private:
    QProcess m_p;
};

std::optional<TopLevelWindow> windowOf(Desktop& desktop, qint64 pid, const QString& title)
{
    for (const TopLevelWindow& w : desktop.windows())
        if (w.pid == pid && w.title == title)
            return w;
    return std::nullopt;
}

std::optional<TopLevelWindow> awaitWindow(Desktop& desktop, qint64 pid, const QString& title)
{
    std::optional<TopLevelWindow> found;
    waitUntil([&] { return (found = windowOf(desktop, pid, title)).has_value(); });
    return found;
}

bool listed(Desktop& desktop, WindowId id)
{
    for (const TopLevelWindow& w : desktop.windows())
        if (w.id == id)
            return true;
    return false;
}

// Each case where a window manager changes the answer runs with and without one.
class X11DesktopTest : public X11Test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (withWindowManager())
            startWindowManager();
    }
    bool withWindowManager() const { return GetParam(); }

    bool shown(xcb_window_t w)
    {
        return withWindowManager() ? m_x->wmState(w) == 1u : m_x->mapState(w) == XCB_MAP_STATE_VIEWABLE;
    }

    // Listed, and on the screen: a window is listed from its creation, and until a window
    // manager has taken it into a frame a client cannot be told from a frame.
    std::optional<TopLevelWindow> awaitShown(Desktop& desktop, qint64 pid, const QString& title)
    {
        std::optional<TopLevelWindow> w = awaitWindow(desktop, pid, title);
        if (w && !waitUntil([&] { return shown(w->id); }))
            return std::nullopt;
        return w;
    }
};

const QString kMainTitle = QStringLiteral("zelt server");
const QString kErrorTitle = QStringLiteral("zelt.exe - Application Error");

TEST_P(X11DesktopTest, ListsTheMainWindowWithTitleClassAndOwner)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--class", "Zelt"});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->className, QStringLiteral("Zelt"));
    EXPECT_FALSE(main->dialog);
    EXPECT_EQ(main->parent, 0u);
}

TEST_P(X11DesktopTest, ListsTheModalDialogAboveItsMainWindow)
{
    X11Desktop desktop(display());
    for (const QString& title : {kErrorTitle, QStringLiteral("Error")}) {
        SCOPED_TRACE(title.toStdString());
        WindowProgram zelt(m_display, {"--title", kMainTitle, "--dialog", title});
        ASSERT_TRUE(awaitShown(desktop, zelt.pid(), title));
        ASSERT_TRUE(awaitShown(desktop, zelt.pid(), kMainTitle));
        const std::vector<TopLevelWindow> all = desktop.windows();
        const auto dialogAt = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.title == title; });
        const auto mainAt = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.title == kMainTitle; });
        ASSERT_NE(dialogAt, all.end());
        ASSERT_NE(mainAt, all.end());
        EXPECT_TRUE(dialogAt->dialog);
        EXPECT_EQ(dialogAt->parent, mainAt->id);
        EXPECT_EQ(dialogAt->parentPid, zelt.pid());
        EXPECT_EQ(dialogAt->pid, zelt.pid());
        EXPECT_LT(dialogAt - all.begin(), mainAt - all.begin()) << "topmost first";
    }
}

TEST_P(X11DesktopTest, CloseRemovesTheDialogAndQuitEndsTheProgram)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--dialog", kErrorTitle});
    const std::optional<TopLevelWindow> dialog = awaitShown(desktop, zelt.pid(), kErrorTitle);
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(dialog && main);

    ASSERT_TRUE(desktop.closeWindow(dialog->id));
    EXPECT_TRUE(waitUntil([&] { return !listed(desktop, dialog->id); }));
    EXPECT_TRUE(listed(desktop, main->id));
    EXPECT_EQ(zelt.process().state(), QProcess::Running);

    ASSERT_TRUE(desktop.quitWindow(main->id));
    EXPECT_TRUE(zelt.process().waitForFinished(5000));
}

TEST_P(X11DesktopTest, PingAnswersUntilTheProgramFreezes)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--freeze-after-pings", "1"});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);

    EXPECT_EQ(desktop.ping(main->id, 2000), PingResult::Answered);
    ASSERT_TRUE(zelt.waitForLine("frozen"));
    const auto start = Clock::now();
    EXPECT_EQ(desktop.ping(main->id, 300), PingResult::NoAnswer);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 800ms);
    // A frozen program's windows are still listed: the scan does not need its cooperation.
    EXPECT_TRUE(listed(desktop, main->id));
}

TEST_P(X11DesktopTest, DestroysOnlyAClientWindowOfTheGivenOwner)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--dialog", kErrorTitle});
    const std::optional<TopLevelWindow> dialog = awaitShown(desktop, zelt.pid(), kErrorTitle);
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(dialog && main);

    EXPECT_FALSE(desktop.destroyWindow(dialog->id, getpid()));
    EXPECT_FALSE(desktop.destroyWindow(dialog->id, 0));
    EXPECT_FALSE(desktop.killClient(main->id, zelt.pid() + 1));
    if (withWindowManager()) {
        const xcb_window_t frame = m_x->topOf(dialog->id);
        ASSERT_NE(frame, dialog->id);
        EXPECT_FALSE(desktop.destroyWindow(frame, m_wm.pid()));
        EXPECT_FALSE(desktop.killClient(frame, m_wm.pid()));
        EXPECT_FALSE(desktop.destroyWindow(frame, zelt.pid()));
        m_x->sync();
        EXPECT_TRUE(m_wm.running());
    }
    EXPECT_TRUE(listed(desktop, dialog->id));

    ASSERT_TRUE(desktop.destroyWindow(dialog->id, zelt.pid()));
    EXPECT_FALSE(listed(desktop, dialog->id));
    EXPECT_TRUE(listed(desktop, main->id));
}

TEST_P(X11DesktopTest, KillClientDisconnectsTheProgram)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);
    ASSERT_TRUE(desktop.killClient(main->id, zelt.pid()));
    // Qt ends the program when it loses its display.
    EXPECT_TRUE(zelt.process().waitForFinished(5000));
    EXPECT_FALSE(listed(desktop, main->id));
    if (withWindowManager()) {
        EXPECT_TRUE(m_wm.running());
    }
}

TEST_P(X11DesktopTest, MinimisesHidesAndRestores)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);
    const xcb_atom_t clientList = m_x->atom("_NET_CLIENT_LIST");
    const auto managed = [&] { return std::ranges::count(m_x->cardinals(m_x->root(), clientList), main->id) > 0; };

    // Hidden straight from shown, and hidden while minimised (the window is unmapped already).
    const std::vector<ShowMode> steps[] = {{ShowMode::Minimized}, {ShowMode::Hidden}, {ShowMode::Minimized, ShowMode::Hidden}};
    for (const std::vector<ShowMode>& modes : steps) {
        const ShowMode mode = modes.back();
        SCOPED_TRACE(modes.size() * 10 + static_cast<int>(mode));
        for (const ShowMode m : modes) {
            ASSERT_TRUE(desktop.showWindow(main->id, m));
            if (m == ShowMode::Minimized && withWindowManager()) {
                ASSERT_TRUE(waitUntil([&] { return m_x->wmState(main->id) == 3u; }));
            }
        }
        EXPECT_TRUE(waitUntil([&] { return m_x->mapState(main->id) == XCB_MAP_STATE_UNMAPPED; }));
        if (withWindowManager()) {
            // Minimised stays on the taskbar, iconified; hidden is withdrawn from the manager.
            if (mode == ShowMode::Minimized) {
                EXPECT_TRUE(waitUntil([&] { return m_x->wmState(main->id) == 3u; }));
                EXPECT_TRUE(managed());
            } else {
                EXPECT_TRUE(waitUntil([&] { return !managed(); }));
            }
        }
        // Still found by its owner, so that it can be shown again.
        EXPECT_TRUE(listed(desktop, main->id));
        ASSERT_TRUE(desktop.showWindow(main->id, ShowMode::Normal));
        EXPECT_TRUE(waitUntil([&] { return shown(main->id); }));
        if (withWindowManager()) {
            EXPECT_TRUE(managed());
        }
    }
}

TEST_P(X11DesktopTest, ActivatesAndTypesAKey)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--keys"});
    WindowProgram other(m_display, {"--title", "other"});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);
    ASSERT_TRUE(awaitShown(desktop, other.pid(), QStringLiteral("other")));

    ASSERT_TRUE(desktop.activate(main->id));
    EXPECT_TRUE(waitUntil([&] { return m_x->focus() == main->id; }));
    ASSERT_TRUE(desktop.sendKey(main->id, 'N'));
    EXPECT_TRUE(zelt.waitForLine("key n"));
    EXPECT_FALSE(desktop.sendKey(main->id, '\x01'));
}

TEST_P(X11DesktopTest, DemandsAttentionThroughTheWindowManager)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle});
    const std::optional<TopLevelWindow> main = awaitShown(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);
    // Openbox does not mark the focused window: give the focus to another one.
    WindowProgram other(m_display, {"--title", "other"});
    const std::optional<TopLevelWindow> focused = awaitShown(desktop, other.pid(), QStringLiteral("other"));
    ASSERT_TRUE(focused);
    ASSERT_TRUE(desktop.activate(focused->id));
    ASSERT_TRUE(waitUntil([&] { return m_x->focus() == focused->id; }));
    // Nobody shows the request without a window manager.
    EXPECT_EQ(desktop.demandAttention(main->id), withWindowManager());
    if (withWindowManager()) {
        const xcb_atom_t demands = m_x->atom("_NET_WM_STATE_DEMANDS_ATTENTION");
        const xcb_atom_t state = m_x->atom("_NET_WM_STATE");
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<uint32_t> v = m_x->cardinals(main->id, state);
            return std::find(v.begin(), v.end(), demands) != v.end();
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, X11DesktopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

TEST_F(X11Test, LateAnswersAreNotTakenForTheCurrentPing)
{
    X11Desktop desktop(display());
    WindowProgram zelt(m_display, {"--title", kMainTitle, "--ping-delay", "400"});
    const std::optional<TopLevelWindow> main = awaitWindow(desktop, zelt.pid(), kMainTitle);
    ASSERT_TRUE(main);

    EXPECT_EQ(desktop.ping(main->id, 250), PingResult::NoAnswer);
    // The first ping's answer arrives during this one.
    EXPECT_EQ(desktop.ping(main->id, 250), PingResult::NoAnswer);
    // And the second's during this one, which must wait for its own.
    const auto start = Clock::now();
    EXPECT_EQ(desktop.ping(main->id, 2000), PingResult::Answered);
    EXPECT_GE(Clock::now() - start, 350ms);
}

TEST_F(X11Test, ListsLongTitlesWhole)
{
    X11Desktop desktop(display());
    QString title;
    while (title.size() < 10000)
        title += QStringLiteral("zelt-\u00e9\u4e16-");
    title.truncate(10000);
    WindowProgram zelt(m_display, {"--title", title});
    const std::optional<TopLevelWindow> main = awaitWindow(desktop, zelt.pid(), title);
    ASSERT_TRUE(main) << "no window with the whole title";
    EXPECT_EQ(main->title.size(), 10000);
}

// Windows made by hand, for the properties Qt always sets.
TEST_F(X11Test, ReadsTitleClassAndOwnerFromEachSource)
{
    const xcb_atom_t netName = m_x->atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = m_x->atom("UTF8_STRING");
    const QByteArray longLatin1(10000, '\xe9');
    const struct {
        const char* what;
        bool map;
        QByteArray wmClass, netName, wmName;
        bool listed;
        QString title, className;
    } cases[] = {
        {"net name wins", true, QByteArray("zelt\0Zelt\0", 10), "Zelt \xc3\xa9", "old", true, QStringLiteral("Zelt \u00e9"),
         QStringLiteral("Zelt")},
        {"latin-1 name", true, QByteArray("a\0B\0", 4), "", longLatin1, true, QString::fromLatin1(longLatin1),
         QStringLiteral("B")},
        {"no class, mapped", true, "", "", "bare", true, QStringLiteral("bare"), QString()},
        {"no class, hidden helper", false, "", "", "helper", false, QString(), QString()},
        {"iconic-like: hidden with class", false, QByteArray("x\0Hidden\0", 9), "", "hidden", true,
         QStringLiteral("hidden"), QStringLiteral("Hidden")},
    };
    std::vector<xcb_window_t> made;
    for (const auto& c : cases) {
        const xcb_window_t w = m_x->createWindow(c.map);
        if (!c.wmClass.isEmpty())
            m_x->setText(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, c.wmClass);
        if (!c.netName.isEmpty())
            m_x->setText(w, netName, utf8, c.netName);
        if (!c.wmName.isEmpty())
            m_x->setText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, c.wmName);
        made.push_back(w);
    }
    m_x->sync();

    X11Desktop desktop(display());
    const std::vector<TopLevelWindow> all = desktop.windows();
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.id == made[i]; });
        ASSERT_EQ(it != all.end(), cases[i].listed);
        if (it == all.end())
            continue;
        EXPECT_EQ(it->title, cases[i].title);
        EXPECT_EQ(it->className, cases[i].className);
        // No _NET_WM_PID: the owner comes from the connection that made the window.
        EXPECT_EQ(it->pid, getpid());
        EXPECT_FALSE(it->dialog);
    }
}

TEST_F(X11Test, TransientWindowsAreDialogsOfTheirOwner)
{
    const xcb_window_t owner = m_x->createWindow(true);
    const xcb_window_t box = m_x->createWindow(true);
    xcb_change_property(m_x->c(), XCB_PROP_MODE_REPLACE, box, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    m_x->sync();
    X11Desktop desktop(display());
    const std::vector<TopLevelWindow> all = desktop.windows();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.id == box; });
    ASSERT_NE(it, all.end());
    EXPECT_TRUE(it->dialog);
    EXPECT_EQ(it->parent, owner);
    EXPECT_EQ(it->parentPid, getpid());
}

TEST_F(X11Test, WindowsThatCannotBePingedAreNotSupported)
{
    const xcb_window_t plain = m_x->createWindow(true);
    m_x->sync();
    X11Desktop desktop(display());
    EXPECT_EQ(desktop.ping(plain, 200), PingResult::NotSupported);  // no _NET_WM_PING protocol
    EXPECT_EQ(desktop.ping(0x7ffffff0, 200), PingResult::NotSupported); // no such window
    EXPECT_FALSE(desktop.closeWindow(plain));                       // no WM_DELETE_WINDOW
    EXPECT_FALSE(desktop.showWindow(0x7ffffff0, ShowMode::Normal));
    EXPECT_FALSE(desktop.activate(0x7ffffff0));
}

TEST(X11NoDisplay, HasNoWindowsAndRefusesEverything)
{
    X11Desktop desktop(QStringLiteral(":not-a-display"));
    EXPECT_FALSE(desktop.connected());
    EXPECT_TRUE(desktop.windows().empty());
    EXPECT_EQ(desktop.ping(1, 100), PingResult::NotSupported);
    EXPECT_FALSE(desktop.closeWindow(1));
    EXPECT_FALSE(desktop.quitWindow(1));
    EXPECT_FALSE(desktop.destroyWindow(1, 1));
    EXPECT_FALSE(desktop.killClient(1, 1));
    EXPECT_FALSE(desktop.showWindow(1, ShowMode::Normal));
    EXPECT_FALSE(desktop.activate(1));
    EXPECT_FALSE(desktop.demandAttention(1));
    EXPECT_FALSE(desktop.sendKey(1, 'n'));

    const std::unique_ptr<Desktop> opened = X11Desktop::open(QStringLiteral(":not-a-display"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(dynamic_cast<X11Desktop*>(opened.get()), nullptr);
    EXPECT_TRUE(opened->windows().empty());
}

} // namespace
