// The watchdog against real windows: error dialogs and a frozen server on the X display.
#include <gtest/gtest.h>

#include <csignal>

#include <QThread>

#include "platform/linux/flock_instance_locks.h"
#include "tests/supervisor/supervision/display_supervisor.h"

namespace {

QString fixture()
{
    return qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/window_fixture");
}

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    return testkit::waitUntil(done, ms);
}

// A supervisor on a display of its own, with or without a window manager, whose server is the
// window fixture.
struct DesktopInstance : DisplaySupervisor, ::testing::WithParamInterface<bool> {
    void SetUp() override { setUpOnDisplay(GetParam()); }
    bool windowTitled(const QString& title, qint64 pid)
    {
        for (const TopLevelWindow& w : x->windows())
            if (w.title == title && w.pid == pid)
                return true;
        return false;
    }
    QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }
    // A window manager takes a moment to adopt a new window; the watchdog sees it at a later
    // cycle then, as it would in use.
    bool cycleUntilLogged(const QString& entry)
    {
        for (int cycle = 0; cycle < 30; ++cycle) {
            in.engine->watchdog().runCycle();
            if (in.logTexts().contains(entry))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
};

}  // namespace

TEST_P(DesktopInstance, ServerErrorDialogIsQuitThenLevelResets)
{
    const QString title = QStringLiteral("zelt.exe - Application Error");
    Supervisor& s = in.load(fixture() + QStringLiteral(" --title srv --dialog ") + quoted(title));
    ASSERT_NE(s.lifecycle().pid(), 0);
    ASSERT_TRUE(waitFor([&] { return windowTitled(title, s.lifecycle().pid()); }));
    ASSERT_TRUE(cycleUntilLogged(QStringLiteral("CD006")));
    EXPECT_EQ(s.windows().serverDialogCycles(), 1);
    // A Qt message box closes on the request; the next cycle finds it gone and lowers the level.
    // A window manager hands a closing window back to the root before it is destroyed, so it
    // counts as gone only once two listings a moment apart both miss it.
    ASSERT_TRUE(waitFor([&] {
        if (windowTitled(title, s.lifecycle().pid()))
            return false;
        QThread::msleep(300);
        return !windowTitled(title, s.lifecycle().pid());
    }));
    s.watchdog().runCycle();
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("CLevel- 1")));
    EXPECT_EQ(s.windows().serverDialogCycles(), 0);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Running.(%1)").arg(s.lifecycle().pid()));
}

TEST_P(DesktopInstance, ErrorDialogOfAnotherProgramIsClosed)
{
    int err = 0;
    std::unique_ptr<ServerProcess> other = in.realProcesses->start(
        {{fixture(), QStringLiteral("--title"), QStringLiteral("other"), QStringLiteral("--dialog"), QStringLiteral("Error")},
         QDir::tempPath(), QString(), PriorityClass::Normal}, &err);
    ASSERT_TRUE(other) << err;
    in.load(fixture() + QStringLiteral(" --title srv"));
    ASSERT_TRUE(waitFor([&] { return windowTitled(QStringLiteral("Error"), other->pid()); }));
    EXPECT_TRUE(cycleUntilLogged(QStringLiteral("CD002")));
    EXPECT_TRUE(waitFor([&] { return !windowTitled(QStringLiteral("Error"), other->pid()); }));
    other->killTree();
    other->waitForExit(2000);
}

TEST_P(DesktopInstance, FrozenServerIsForceClosedAfterTheGrace)
{
    // Answers 36 probes, then stops answering: five failed probes bring tick 41.
    Supervisor& s = in.load(fixture() + QStringLiteral(" --title srv --freeze-after-pings 36"));
    const qint64 frozen = s.lifecycle().pid();
    ASSERT_TRUE(waitFor([&] { return windowTitled(QStringLiteral("srv"), frozen); }));
    const auto forceClosed = [&] { return in.logTexts().filter(QStringLiteral("Frozen - Force close")).size(); };
    for (int cycle = 1; cycle <= 40; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(forceClosed(), 0);
    // Normally the count stands at 4 now and the next cycle closes the server. A listing that
    // misses its time budget on a loaded display counts as no window and starts the count again,
    // so a few more cycles are allowed; the close still needs five failed probes in a row.
    for (int cycle = 41; cycle <= 60 && forceClosed() == 0; ++cycle)
        s.watchdog().runCycle();
    EXPECT_EQ(forceClosed(), 1);
    EXPECT_NE(s.lifecycle().pid(), frozen);  // restarted
}

TEST(InstanceCount, ThreeSupervisorsCountThree)
{
    QTemporaryDir locks;
    FlockInstanceLocks first(locks.path(), QStringLiteral("first"));
    FlockInstanceLocks second(locks.path(), QStringLiteral("second"));
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(second.acquire());
    FlockInstanceLocks mine(locks.path(), QStringLiteral("mine"));
    Instance in;
    in.locks = &mine;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    s.windows().scanWindows(s.lifecycle().pid());
    EXPECT_EQ(s.windows().instanceCount(), 3);
    second.release();
    s.windows().scanWindows(s.lifecycle().pid());
    EXPECT_EQ(s.windows().instanceCount(), 2);
}

TEST_P(DesktopInstance, StubbornServerErrorDialogIsEscalated)
{
    const QString title = QStringLiteral("zelt.exe - Application Error");
    Supervisor& s = in.load(fixture() + QStringLiteral(" --title srv --stubborn --dialog ") + quoted(title));
    ASSERT_TRUE(waitFor([&] { return windowTitled(title, s.lifecycle().pid()); }));
    // First a quit request, then a close, then the box is destroyed.
    ASSERT_TRUE(cycleUntilLogged(QStringLiteral("CD006")));
    QThread::msleep(200);
    ASSERT_TRUE(windowTitled(title, s.lifecycle().pid()));
    s.watchdog().runCycle();
    EXPECT_NE(s.windows().dialogToClose(), 0u);
    QThread::msleep(200);
    ASSERT_TRUE(windowTitled(title, s.lifecycle().pid()));
    s.watchdog().runCycle();
    EXPECT_EQ(s.windows().serverDialogCycles(), 3);
    EXPECT_TRUE(waitFor([&] { return !windowTitled(title, s.lifecycle().pid()); }, 3000));
    s.watchdog().runCycle();
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("CLevel- 3")));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopInstance, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "bare"; });
