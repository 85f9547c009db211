// Error boxes of a server started through a wrapper script, and of a server relaunched while
// its box stood: real GTK and Qt dialogs on an X display of the test's own.
#include <gtest/gtest.h>

#include <csignal>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "platform/fake/fake_desktop.h"
#include "tests/supervisor/supervision/display_supervisor.h"

namespace {

const QString kAppError = QStringLiteral("zelt.exe - Application Error");

QString windowFixture()
{
    return qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/window_fixture");
}

QString shellQuoted(QString t)
{
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

int count(const QStringList& lines, const QString& text) { return static_cast<int>(lines.count(text)); }

// A supervisor whose server is a start script in the instance folder; the script's child
// shows the box.
struct WrappedServer : DisplaySupervisor, ::testing::WithParamInterface<bool> {
    QStringList logged;  // every entry, not just the recent ones

    void SetUp() override { setUpOnDisplay(GetParam()); }

    /// Starts the supervisor on a script that runs `child` and then exits.
    Supervisor& startScript(const QString& child)
    {
        const QString path = in.path(QStringLiteral("start.sh"));
        const QByteArray text = "#!/bin/sh\n"
                                "export NO_AT_BRIDGE=1 GDK_BACKEND=x11\n"
                                + child.toUtf8() + "\nexit 3\n";
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly) && script.write(text) == text.size());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Supervisor& s = in.load(path);
        QObject::connect(&s.log(), &EventLog::logged, [this](const QString& line) { logged << line.mid(20); });
        return s;
    }

    /// The pid of the window titled `title` (0 when there is none).
    qint64 ownerOf(const QString& title)
    {
        for (const TopLevelWindow& w : x->windows())
            if (w.title == title)
                return w.pid;
        return 0;
    }
    /// Waits for a box titled `title` of a process other than the script itself, until it is on
    /// screen (a toolkit ignores a close request that comes before); its pid.
    qint64 childBox(const QString& title, qint64 script)
    {
        qint64 pid = 0;
        testkit::waitUntil(
            [&] {
                for (const TopLevelWindow& w : x->windows())
                    if (w.title == title && w.pid != script && m_x->mapState(w.id) == XCB_MAP_STATE_VIEWABLE)
                        return (pid = w.pid) != 0;
                return false;
            },
            15000);
        return pid;
    }
    /// Gone for good: a window manager hands a closing window back to the root before it is
    /// destroyed, so two listings a moment apart must both miss it.
    bool boxGone(const QString& title)
    {
        return testkit::waitUntil(
            [&] {
                if (ownerOf(title) != 0)
                    return false;
                QThread::msleep(300);
                return ownerOf(title) == 0;
            },
            5000);
    }
    /// Cycles until `entry` has been logged `times` times; a window manager takes a moment to
    /// adopt a new window, and the watchdog sees it at a later cycle then, as it would in use.
    bool cycleUntilLogged(const QString& entry, int times = 1)
    {
        for (int cycle = 0; cycle < 30; ++cycle) {
            in.engine->watchdog().runCycle();
            if (count(logged, entry) >= times)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    /// Waits for the script itself to end (it is reaped then, as the watchdog's wait does).
    bool scriptEnded(int ms = 10000)
    {
        ServerProcess* server = in.engine->lifecycle().server();
        return server && testkit::waitUntil([&] { return server->waitForExit(50); }, ms);
    }
    /// A zenity box titled `title` from the script's child: the first check that sees it logs
    /// `entry`, the box is closed within the checks its rule gives, and the check after the
    /// script has ended restarts the server.
    void closedAndRestarted(const QString& title, const QString& entry)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
            GTEST_SKIP() << "zenity is not installed";
        Supervisor& s = startScript(QStringLiteral("zenity --error --title ") + shellQuoted(title)
                                    + QStringLiteral(" --text 'The server has stopped.'"));
        const qint64 script = s.lifecycle().pid();
        ASSERT_NE(script, 0);
        ASSERT_NE(childBox(title, script), 0) << "no box of the script's child";
        ASSERT_TRUE(cycleUntilLogged(entry));
        // Closed by the first request as a rule; a box the toolkit was not ready to close gets
        // the next check's remedy. The check after the script has ended restarts the server.
        int checks = 1;
        while (restarts() == 0 && checks < 4) {
            scriptEnded(3000);
            s.watchdog().runCycle();
            ++checks;
        }
        EXPECT_EQ(restarts(), 1);
        EXPECT_EQ(ownerOf(title), 0);
        EXPECT_NE(s.lifecycle().pid(), script);
        EXPECT_NE(s.lifecycle().pid(), 0);
    }
    int restarts() const { return static_cast<int>(logged.filter(QRegularExpression(QStringLiteral("^Crash - Restarting "))).size()); }
};

}  // namespace

// Answered only for the server's own boxes.
TEST_P(WrappedServer, FatalErrorBoxOfTheScriptsChildIsClosedAndTheServerRestarted)
{
    closedAndRestarted(QStringLiteral("Fatal error"), QStringLiteral("CD003"));
}

TEST_P(WrappedServer, ApplicationErrorBoxOfTheScriptsChildIsClosedAndTheServerRestarted)
{
    closedAndRestarted(kAppError, QStringLiteral("CD006"));
}

TEST_P(WrappedServer, StubbornBoxIsHandledAgainAfterARelaunchInTheSameCycle)
{
    Supervisor& s = startScript(windowFixture() + QStringLiteral(" --title srv --stubborn --dialog ") + shellQuoted(kAppError));
    const qint64 script = s.lifecycle().pid();
    const qint64 child = childBox(kAppError, script);
    ASSERT_NE(child, 0) << "no box of the script's child";

    // Check 1 asks it to quit, check 2 closes it: it stays.
    ASSERT_TRUE(cycleUntilLogged(QStringLiteral("CD006")));
    s.watchdog().runCycle();
    EXPECT_EQ(s.windows().serverDialogCycles(), 2);
    QThread::msleep(200);
    ASSERT_EQ(ownerOf(kAppError), child);

    // The script dies while its child's box stands: check 3 destroys the box and relaunches.
    ASSERT_EQ(::kill(static_cast<pid_t>(script), SIGKILL), 0);
    ASSERT_TRUE(scriptEnded());
    s.watchdog().runCycle();
    const qint64 second = s.lifecycle().pid();
    ASSERT_NE(second, script);
    ASSERT_NE(second, 0);
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(s.windows().serverDialogCycles(), 0);

    // The new server's identical box goes through the same steps from the first.
    const qint64 secondChild = childBox(kAppError, second);
    ASSERT_NE(secondChild, 0);
    ASSERT_NE(secondChild, child);
    ASSERT_TRUE(cycleUntilLogged(QStringLiteral("CD006"), 2));
    s.watchdog().runCycle();
    QThread::msleep(200);
    ASSERT_EQ(ownerOf(kAppError), secondChild);
    // Destroyed although the script, not its child, is the server.
    s.watchdog().runCycle();
    EXPECT_TRUE(boxGone(kAppError));
    EXPECT_FALSE(s.lifecycle().server()->waitForExit(0));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WrappedServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "bare"; });

TEST(ServerDialogLevel, RelaunchInTheCycleOfTheThirdCheckStartsTheRemediesAgain)
{
    FakeDesktop desktop;
    Instance in;
    in.desktop = &desktop;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    QStringList logged;
    QObject::connect(&s.log(), &EventLog::logged, [&](const QString& line) { logged << line.mid(20); });
    const auto box = [](WindowId id, qint64 pid) {
        TopLevelWindow w;
        w.id = id;
        w.pid = pid;
        w.title = kAppError;
        w.className = QStringLiteral("Dialog");
        w.dialog = true;
        return w;
    };

    desktop.list = {box(7, 1000)};
    s.watchdog().runCycle();
    s.watchdog().runCycle();
    in.fakeProcesses.last()->end(1);
    s.watchdog().runCycle();
    EXPECT_EQ(desktop.callsOf("quit"), std::vector<WindowId>{7});
    EXPECT_EQ(desktop.callsOf("close"), std::vector<WindowId>{7});
    EXPECT_EQ(desktop.callsOf("destroy"), std::vector<WindowId>{7});
    ASSERT_EQ(s.lifecycle().pid(), 1001);
    EXPECT_EQ(count(logged, QStringLiteral("CLevel- 3")), 1);

    desktop.calls.clear();
    desktop.list = {box(8, 1001)};
    for (int cycle = 0; cycle < 3; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(desktop.callsOf("quit"), std::vector<WindowId>{8});
    EXPECT_EQ(desktop.callsOf("close"), std::vector<WindowId>{8});
    EXPECT_EQ(desktop.callsOf("destroy"), std::vector<WindowId>{8});
    EXPECT_EQ(count(logged, QStringLiteral("CD006")), 2);
}
