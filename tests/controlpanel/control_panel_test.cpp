// The main window's logic without the window: listing, filters, buttons, multi-select, /START.
#include <gtest/gtest.h>

#include <QSignalSpy>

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
