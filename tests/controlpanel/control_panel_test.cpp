// The main window's logic without the window: listing, filters, buttons, multi-select, /START.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "controlpanel/core/control_panel.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

namespace {

struct Panel : PanelHome {
    ControlPanel panel{table};
    void load()
    {
        panel.rescan();
        panel.startUp();
        panel.stopPolling();
        panel.pollInstances();
    }
    QStringList shown() const
    {
        QStringList n;
        for (const QString& f : panel.listedFolders())
            n << f.chopped(1).section(QLatin1Char('/'), -1);
        n.sort();
        return n;
    }
    int position(const QString& name) const
    {
        return static_cast<int>(panel.listedFolders().indexOf(folder(name) + QLatin1Char('/')));
    }
};

}  // namespace

TEST(PanelListing, EmptyHomeLeavesNothingToPress)
{
    Panel p;
    p.load();
    EXPECT_TRUE(p.panel.listedFolders().isEmpty());
    EXPECT_EQ(p.panel.currentPosition(), -1);
    EXPECT_FALSE(p.panel.buttons().start);
    EXPECT_FALSE(p.panel.buttons().stop);
    EXPECT_FALSE(p.panel.scrollEnabled());
    EXPECT_TRUE(p.panel.startSelected().empty());
    EXPECT_TRUE(p.fake.starts.empty());
}

TEST(PanelListing, StartUpLeavesTheLastCurrentAndButtonsFollowIt)
{
    Panel p;
    p.running(QStringLiteral("up"), 4001);
    p.make(QStringLiteral("down"));
    p.load();
    ASSERT_EQ(p.panel.listedFolders().size(), 2);
    EXPECT_EQ(p.panel.currentPosition(), 1);
    EXPECT_TRUE(p.panel.scrollEnabled());
    EXPECT_EQ(p.panel.scrollMax(), 1);
    p.panel.choose(p.position(QStringLiteral("up")));
    EXPECT_FALSE(p.panel.buttons().start);
    EXPECT_TRUE(p.panel.buttons().stop);
    EXPECT_EQ(p.panel.scrollValue(), p.position(QStringLiteral("up")));
    p.panel.scrollTo(p.position(QStringLiteral("down")));
    EXPECT_TRUE(p.panel.buttons().start);
    EXPECT_FALSE(p.panel.buttons().stop);
    EXPECT_EQ(p.panel.buttons().disableCaption, QStringLiteral("Disable (suspend)"));
}

TEST(PanelListing, Filters)
{
    Panel p;
    p.running(QStringLiteral("up"), 4001);
    p.running(QStringLiteral("upoff"), 4002);
    p.make(QStringLiteral("down"));
    p.make(QStringLiteral("downoff"), {QStringLiteral("schedule.txt"), QStringLiteral("disable.cmd")});
    writeFile(p.folder(QStringLiteral("upoff")) + QStringLiteral("/disable.cmd"), "");
    p.load();
    const struct {
        bool running;
        int runningIndex;
        bool enabled;
        int enabledIndex;
        QStringList want;
    } cases[] = {
        {false, 0, false, 0, {"down", "downoff", "up", "upoff"}},
        {true, 0, false, 0, {"up", "upoff"}},
        {true, 1, false, 0, {"down", "downoff"}},
        {false, 1, true, 0, {"down", "up"}},
        {false, 0, true, 1, {"downoff", "upoff"}},
        {true, 1, true, 1, {"downoff"}},
        {false, 0, false, 1, {"down", "downoff", "up", "upoff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.join(QLatin1Char(' ')).toStdString());
        p.panel.setRunningFilter(c.running, c.runningIndex);
        p.panel.setEnabledFilter(c.enabled, c.enabledIndex);
        EXPECT_EQ(p.shown(), c.want);
        // Each listed position acts on the entry it shows.
        for (int i = 0; i < p.panel.listedFolders().size(); ++i) {
            p.panel.choose(i);
            EXPECT_EQ(p.panel.currentFolder() + QLatin1Char('/'), p.panel.listedFolders().at(i));
        }
    }
    p.panel.setRunningFilter(true, 0);
    p.panel.setEnabledFilter(true, 1);
    p.panel.setEnabledFilter(true, 0);
    p.panel.setRunningFilter(true, 1);
    EXPECT_EQ(p.shown(), QStringList{"down"});
}

TEST(PanelButtons, MultiSelectStartsOnlyTheStoppedOnes)
{
    Panel p;
    p.running(QStringLiteral("up"), 4001);
    p.make(QStringLiteral("a"));
    p.make(QStringLiteral("b"));
    p.load();
    p.panel.toggleMultiSelect();
    EXPECT_FALSE(p.panel.scrollEnabled());
    p.panel.setSelection({0, 1, 2});
    const ControlPanel::Buttons& b = p.panel.buttons();
    EXPECT_TRUE(b.start && b.stop && b.disable && b.enable);
    EXPECT_TRUE(p.panel.startSelected().empty());
    EXPECT_EQ(p.fake.starts.size(), 2u);
    EXPECT_EQ(p.fake.startsIn(p.folder(QStringLiteral("up")) + QLatin1Char('/')), 0);

    // Stop in multi-select mode only where a supervisor runs.
    p.panel.stopSelected();
    EXPECT_TRUE(QFile::exists(p.folder(QStringLiteral("up")) + QStringLiteral("/shutdown.cmd")));
    EXPECT_FALSE(QFile::exists(p.folder(QStringLiteral("a")) + QStringLiteral("/shutdown.cmd")));

    p.panel.disableSelected();
    for (const char* name : {"up", "a", "b"})
        EXPECT_TRUE(QFile::exists(p.folder(QLatin1String(name)) + QStringLiteral("/disable.cmd")));
    p.panel.enableSelected();
    for (const char* name : {"up", "a", "b"})
        EXPECT_FALSE(QFile::exists(p.folder(QLatin1String(name)) + QStringLiteral("/disable.cmd")));

    p.panel.toggleMultiSelect();
    EXPECT_TRUE(p.panel.selection().empty());
    EXPECT_TRUE(p.panel.scrollEnabled());
}

TEST(PanelButtons, TickFollowsTheFolderOfTheCurrentInstance)
{
    Panel p;
    p.make(QStringLiteral("one"));
    p.load();
    EXPECT_TRUE(p.panel.buttons().start);
    p.pidFile(QStringLiteral("one"), 4100);
    p.fake.running.insert(4100);
    writeFile(p.folder(QStringLiteral("one")) + QStringLiteral("/disable.cmd"), "");
    p.panel.pollInstances();
    EXPECT_FALSE(p.panel.buttons().start);
    EXPECT_TRUE(p.panel.buttons().stop);
    EXPECT_FALSE(p.panel.buttons().disable);
    EXPECT_TRUE(p.panel.buttons().enable);
    EXPECT_TRUE(p.table.entry(0).disabled);
}

TEST(PanelStartAll, StartsEachStoppedInstanceOnceAndExits)
{
    Panel p;
    p.running(QStringLiteral("up"), 4001);
    p.make(QStringLiteral("a"));
    p.make(QStringLiteral("off"), {QStringLiteral("wwwconfig.cfg"), QStringLiteral("disable.cmd")});
    p.panel.setStartAllAndExit(true);
    QSignalSpy exits(&p.panel, &ControlPanel::exitWanted);
    p.panel.rescan();
    p.panel.startUp();
    ASSERT_TRUE(exits.wait(5000));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(p.panel.polling());
    EXPECT_EQ(p.fake.starts.size(), 2u);
    EXPECT_EQ(p.fake.startsIn(p.folder(QStringLiteral("a")) + QLatin1Char('/')), 1);
    EXPECT_EQ(p.fake.startsIn(p.folder(QStringLiteral("off")) + QLatin1Char('/')), 1);
}

TEST(PanelWwwConfigView, ShortLinesSkippedPortAndAddressFilled)
{
    Panel p;
    const QString folder = p.make(QStringLiteral("one"), {});
    writeFile(folder + QStringLiteral("/wwwconfig.cfg"),
              "IP 1.2\r\n  PORT 8080  \r\nIP 127.0.0.1\r\nAUTH My Remote\r\nUSER admin s3cret 3\r\nRun zelt -port 1\r\nshort\r\n");
    const WwwConfigView view = readWwwConfigView(folder);
    EXPECT_EQ(view.port, QStringLiteral("8080"));
    EXPECT_EQ(view.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(view.text, QStringLiteral("AUTH My Remote\nUSER admin ******** 3\nRun zelt -port 1\n"));

    const WwwConfigView none = readWwwConfigView(p.make(QStringLiteral("two"), {QStringLiteral("schedule.txt")}));
    EXPECT_EQ(none.text, QStringLiteral("file not found"));
    EXPECT_EQ(none.port, QStringLiteral("0"));
    EXPECT_EQ(none.ip, QStringLiteral("0.0.0.0"));
}

namespace {

// A panel that follows the folders by itself, as the window's does.
struct WatchedPanel : Panel {
    void open()
    {
        panel.rescan();
        panel.startUp();
    }
    QStringList rowNames() const
    {
        QStringList n;
        for (const ControlPanel::Row& r : panel.rows())
            n << r.name;
        return n;
    }
    const ControlPanel::Row* row(const QString& name) const
    {
        for (const ControlPanel::Row& r : panel.rows())
            if (r.name == name)
                return &r;
        return nullptr;
    }
    QString stateOf(const QString& name) const
    {
        const ControlPanel::Row* r = row(name);
        return r ? r->state : QStringLiteral("(not listed)");
    }
};

}  // namespace

TEST(PanelTable, RowsSortedByNameWithStateServerPidPortAndCommandLine)
{
    Panel p;
    p.running(QStringLiteral("zelt10"), 4010);
    writeFile(p.folder(QStringLiteral("zelt10")) + QStringLiteral("/PROCESS.PID"), "7310\r\n");
    writeFile(p.folder(QStringLiteral("zelt10")) + QStringLiteral("/wwwconfig.cfg"),
              "PORT 8010\r\nRUN zelt -port 36010 +rcon_password hush -console\r\n");
    p.make(QStringLiteral("zelt2"));
    writeFile(p.folder(QStringLiteral("zelt2")) + QStringLiteral("/PROCESS.PID"), "0\r\n");
    p.make(QStringLiteral("Alpha"), {QStringLiteral("schedule.txt"), QStringLiteral("disable.cmd")});
    p.make(QStringLiteral("beta"));
    writeFile(p.folder(QStringLiteral("beta")) + QStringLiteral("/PROCESS.PID"), "7302\r\n");  // left by a crash
    p.load();

    const struct {
        const char* name;
        const char* state;
        const char* serverPid;
        const char* port;
        const char* commandLine;
    } want[] = {
        {"Alpha", "Disabled", "-", "", ""},
        {"beta", "Stopped", "-", "", ""},
        {"zelt2", "Stopped", "-", "", ""},
        {"zelt10", "Running", "7310", "36010", "zelt -port 36010 +rcon_password ******** -console"},
    };
    const std::vector<ControlPanel::Row>& rows = p.panel.rows();
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(rows[i].name, QLatin1String(want[i].name));
        EXPECT_EQ(rows[i].state, QLatin1String(want[i].state));
        EXPECT_EQ(rows[i].serverPid, QLatin1String(want[i].serverPid));
        EXPECT_EQ(rows[i].port, QLatin1String(want[i].port));
        EXPECT_EQ(rows[i].commandLine, QLatin1String(want[i].commandLine));
        // The drop-down and the table list the same folders in the same order.
        EXPECT_EQ(p.panel.listedFolders().at(static_cast<qsizetype>(i)), p.folder(rows[i].name) + QLatin1Char('/'));
    }

    // An update under way: the handed-over instance is neither running nor stopped.
    p.panel.setUpdating(true);
    p.fake.running.erase(4010);
    p.panel.pollInstances();
    EXPECT_EQ(p.panel.rows().back().state, QStringLiteral("Updating"));
    EXPECT_TRUE(p.panel.polling());  // the update's wait is fed every 100 ms
    p.fake.running.insert(4010);
    p.panel.pollInstances();
    EXPECT_EQ(p.panel.rows().back().state, QStringLiteral("Running"));
    p.panel.setUpdating(false);
    EXPECT_FALSE(p.panel.polling());
}

TEST(PanelTable, NamesInTheOrderAPersonExpects)
{
    const struct {
        const char* a;
        const char* b;
    } before[] = {
        {"zelt2", "zelt10"}, {"Zelt2", "zelt3"}, {"a", "B"}, {"inst001", "inst2"},
        {"inst1", "inst1b"}, {"srv9x", "srv10"}, {"B", "b"},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_TRUE(nameBefore(QLatin1String(c.a), QLatin1String(c.b)));
        EXPECT_FALSE(nameBefore(QLatin1String(c.b), QLatin1String(c.a)));
    }
    EXPECT_FALSE(nameBefore(QStringLiteral("same"), QStringLiteral("same")));
}

TEST(PanelChanges, AFolderMadeWhileOpenAppearsAndStateChangesMoveRowsBetweenFilters)
{
    WatchedPanel p;
    p.make(QStringLiteral("one"));
    p.open();
    ASSERT_TRUE(p.panel.polling());
    EXPECT_TRUE(p.panel.watchNotice().isEmpty());
    p.panel.setRunningFilter(true, 1);  // Stopped

    // A folder made while the panel is open, its file written after it.
    QDir(p.home()).mkdir(QStringLiteral("fresh"));
    writeFile(p.folder(QStringLiteral("fresh")) + QStringLiteral("/wwwconfig.cfg"), "Run zelt\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rowNames() == QStringList{"fresh", "one"}; }, 3000)) << p.rowNames().join(' ').toStdString();
    EXPECT_EQ(p.row(QStringLiteral("fresh"))->commandLine, QStringLiteral("zelt"));

    // Its supervisor starts: the row leaves the Stopped list; the current one stays current.
    p.panel.choose(static_cast<int>(p.panel.listedFolders().indexOf(p.folder(QStringLiteral("one")) + QLatin1Char('/'))));
    p.fake.running.insert(4300);
    p.pidFile(QStringLiteral("fresh"), 4300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rowNames() == QStringList{"one"}; }, 3000)) << p.rowNames().join(' ').toStdString();
    EXPECT_EQ(p.panel.currentFolder(), p.folder(QStringLiteral("one")));

    // Disabled through the panel, enabled by hand: the Disabled list follows both at once.
    p.panel.setRunningFilter(false, 1);
    p.panel.setEnabledFilter(true, 1);  // Disabled
    EXPECT_TRUE(p.rowNames().isEmpty());
    p.panel.choose(-1);
    p.panel.setEnabledFilter(false, 1);
    p.panel.choose(static_cast<int>(p.panel.listedFolders().indexOf(p.folder(QStringLiteral("one")) + QLatin1Char('/'))));
    p.panel.disableSelected();
    p.panel.setEnabledFilter(true, 1);
    EXPECT_EQ(p.rowNames(), QStringList{"one"});
    EXPECT_EQ(p.stateOf(QStringLiteral("one")), QStringLiteral("Disabled"));
    QFile::remove(p.folder(QStringLiteral("one")) + QStringLiteral("/disable.cmd"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rowNames().isEmpty(); }, 3000)) << p.rowNames().join(' ').toStdString();

    // A folder taken away goes from the table.
    p.panel.setEnabledFilter(false, 1);
    QDir(p.folder(QStringLiteral("fresh"))).removeRecursively();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rowNames() == QStringList{"one"}; }, 3000)) << p.rowNames().join(' ').toStdString();
}

TEST(PanelChanges, ASupervisorThatDiesWithoutATraceIsSeenStopped)
{
    WatchedPanel p;
    QProcess supervisor;  // stands in for a supervisor killed with SIGKILL: its PID file stays
    supervisor.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(supervisor.waitForStarted());
    p.running(QStringLiteral("crash"), supervisor.processId());
    p.open();
    ASSERT_EQ(p.stateOf(QStringLiteral("crash")), QStringLiteral("Running"));
    p.fake.running.clear();
    supervisor.kill();
    supervisor.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.stateOf(QStringLiteral("crash")) == QStringLiteral("Stopped"); }, 3000));
}

TEST(PanelChanges, WatchesRunningOutFallBackToASlowPollAndSaySo)
{
    WatchedPanel p;
    p.make(QStringLiteral("one"));
    p.panel.watch().setWatchLimit(1);  // the home folder only
    p.open();
    EXPECT_TRUE(p.panel.watch().polling());
    EXPECT_TRUE(p.panel.watchNotice().contains(QLatin1String("checked every second"))) << p.panel.watchNotice().toStdString();
    p.fake.running.insert(4400);
    p.pidFile(QStringLiteral("one"), 4400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.stateOf(QStringLiteral("one")) == QStringLiteral("Running"); }, 4000));
    p.make(QStringLiteral("two"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rowNames() == QStringList{"one", "two"}; }, 4000)) << p.rowNames().join(' ').toStdString();
}

TEST(PanelChanges, RefreshFindsWhatNoEventTold)
{
    Panel p;
    p.make(QStringLiteral("one"));
    p.load();  // not watching
    p.make(QStringLiteral("two"));
    p.fake.running.insert(4500);
    p.pidFile(QStringLiteral("one"), 4500);
    p.panel.choose(0);
    p.panel.refresh();
    ASSERT_EQ(p.panel.rows().size(), 2u);
    EXPECT_EQ(p.panel.rows()[0].state, QStringLiteral("Running"));
    EXPECT_EQ(p.panel.rows()[1].name, QStringLiteral("two"));
    EXPECT_EQ(p.panel.currentFolder(), p.folder(QStringLiteral("one")));

    // A new instance made current even where a filter hid it.
    p.panel.setRunningFilter(true, 0);
    p.panel.makeCurrent(p.folder(QStringLiteral("two")) + QLatin1Char('/'));
    EXPECT_EQ(p.panel.currentFolder(), p.folder(QStringLiteral("two")));
    EXPECT_FALSE(p.panel.runningFilter().on);
}

TEST(PanelWithoutDisplay, TheWindowSaysSoAndExitsWhileTheCommandFormsWork)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("one"));
    writeFile(home.path() + QStringLiteral("/one/wwwconfig.cfg"), "Run zelt\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    const QString program = qEnvironmentVariable("TALLOWICK_BIN_DIR") + QStringLiteral("/tkcontrol");
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(program, {QStringLiteral("--home"), home.path()});
    ASSERT_TRUE(window.waitForStarted());
    const bool ended = window.waitForFinished(10000);
    if (!ended) {
        window.kill();
        window.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the window ran on without a display";
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 1);
    EXPECT_TRUE(window.readAllStandardError().contains("no display")) ;

    QProcess list;
    list.setProcessEnvironment(env);
    list.start(program, {QStringLiteral("--home"), home.path(), QStringLiteral("--list")});
    ASSERT_TRUE(list.waitForFinished(10000));
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_TRUE(list.readAllStandardOutput().contains("one"));
}
