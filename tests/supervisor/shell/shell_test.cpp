// The main window, menus and autorun dialog on the offscreen platform, over an engine on fakes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>

#include "platform/fake/fake_desktop.h"
#include "platform/linux/xdg_autostart.h"
#include "supervisor/config/autorun_slots.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/shell/startup_dialog.h"
#include "supervisor/shell/tray.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

struct ShellFixture : ::testing::Test {
    Instance inst;
    FakeDesktop desktop;
    FakeEditor editor;
    FakeAutorun autostart;
    std::unique_ptr<MainWindow> window;

    MainWindow& open(const QString& commandLine = QStringLiteral("zelt -port 27015"))
    {
        inst.desktop = &desktop;
        inst.load(commandLine);
        window = std::make_unique<MainWindow>(
            *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
        window->show();
        settle();
        return *window;
    }
    template <typename T>
    T* child(const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }
};

}  // namespace

TEST(AboutBox, CountsTheRestarts)
{
    EXPECT_EQ(aboutText(3), QStringLiteral("Tallowick has restarted your crashed server 3 times"));
    EXPECT_EQ(aboutText(0), QStringLiteral("Tallowick has restarted your crashed server 0 times"));
}

TEST_F(ShellFixture, AboutMenuShowsTheCountWithoutWaiting)
{
    open();
    for (int i = 0; i < 3; ++i)
        inst.engine->pacer().countRestart();
    child<QAction>("aboutAction")->trigger();
    const QList<QMessageBox*> boxes = window->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowTitle(), QStringLiteral("Tallowick Info"));
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Tallowick has restarted your crashed server 3 times"));
    EXPECT_FALSE(boxes[0]->isModal());
}

TEST_F(ShellFixture, ExpandToggleTwiceReturnsToTheCollapsedWindow)
{
    open();
    auto* toggle = child<QPushButton>("expandToggle");
    auto* log = child<QPlainTextEdit>("recentLog");
    EXPECT_EQ(toggle->text(), QStringLiteral("Open"));
    EXPECT_FALSE(log->isVisible());
    const QSize collapsed = window->size();

    toggle->click();
    settle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Close"));
    EXPECT_TRUE(log->isVisible());
    EXPECT_GT(window->height(), collapsed.height());
    EXPECT_GE(window->width(), collapsed.width());
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("Started Tallowick")));

    toggle->click();
    settle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Open"));
    EXPECT_FALSE(log->isVisible());
    EXPECT_EQ(window->size(), collapsed);
}

TEST_F(ShellFixture, LabelsShowTheState)
{
    open();
    SupervisorState& s = inst.engine->state();
    s.setStatusText(QStringLiteral("Program Running.(4243)"));
    s.setQueryStatusText(QStringLiteral("Query Received"));
    s.setQueryHostText(QStringLiteral("127.0.0.1"));
    s.setQueryPortText(QStringLiteral("27015"));
    s.setPlayersText(QStringLiteral("3/16"));
    EXPECT_EQ(child<QLabel>("statusText")->text(), QStringLiteral("Program Running.(4243)"));
    EXPECT_EQ(child<QLabel>("queryStatus")->text(), QStringLiteral("Query Received"));
    EXPECT_EQ(child<QLabel>("queryHost")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLabel>("queryPort")->text(), QStringLiteral("27015"));
    EXPECT_EQ(child<QLabel>("maxClients")->text(), QStringLiteral("MaxClients N/A"));
    EXPECT_EQ(child<QLabel>("players")->text(), QStringLiteral("3/16"));
    // No map until a query answer names one; then the one it named.
    EXPECT_EQ(child<QLabel>("map")->text(), QString());
    s.setReportedMap(QStringLiteral("oa_dm4"));
    EXPECT_EQ(child<QLabel>("map")->text(), QStringLiteral("Map oa_dm4"));
    EXPECT_EQ(child<QLabel>("webServerStatus")->text(), QStringLiteral("Webserver not running"));
    EXPECT_EQ(child<QLabel>("instanceFolder")->text(), QStringLiteral("Config Dir: ") + inst.folder.path());
    EXPECT_EQ(window->windowTitle(), s.caption());
}

TEST_F(ShellFixture, EditingTheCommandLineRunsItsChangeHandler)
{
    open();
    auto* box = child<QLineEdit>("commandLine");
    box->selectAll();
    box->insert(QStringLiteral("zelt -port *TKPORT=27020*"));
    EXPECT_EQ(inst.engine->state().commandLine(), QStringLiteral("zelt -port *TKPORT=27020*"));
    EXPECT_EQ(inst.engine->state().launchLine(), QStringLiteral("zelt -port 27020"));
}

TEST_F(ShellFixture, FileEntriesOpenTheInstanceFilesInTheEditor)
{
    open();
    inst.writeFileIn(QStringLiteral("WWWConfig.CFG"), "PORT 0\r\n");  // found whatever its case
    const struct {
        const char* action;
        const char* file;
    } cases[] = {
        {"logFileAction", "Tallowick.log"},
        {"remoteAccessAction", "WWWConfig.CFG"},
        {"remoteCommandsAction", "wwwrotate.dat"},
        {"templateAction", "template.html"},
        {"scheduleSetupAction", "schedule.txt"},
    };
    for (const auto& c : cases) {
        child<QAction>(c.action)->trigger();
        ASSERT_FALSE(editor.opened.isEmpty()) << c.action;
        EXPECT_EQ(editor.opened.takeLast(), inst.path(QLatin1String(c.file))) << c.action;
    }
}

TEST_F(ShellFixture, MenuStartAndStopFollowSupervision)
{
    open();
    auto* start = child<QAction>("startAction");
    auto* stop = child<QAction>("stopAction");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(inst.engine->watchdog().timer().isActive());
    start->trigger();
    EXPECT_TRUE(inst.engine->watchdog().timer().isActive());
}

TEST_F(ShellFixture, WindowMenuHidesAndShowsTheServersWindow)
{
    open();
    desktop.list = {{55, inst.engine->lifecycle().pid(), QStringLiteral("zelt"), QStringLiteral("zelt")},
                    {56, 0, QStringLiteral("someone's"), QStringLiteral("x")}};
    child<QAction>("hideWindowAction")->trigger();
    child<QAction>("showWindowAction")->trigger();
    std::vector<std::pair<std::string, int>> calls;
    for (const FakeDesktop::Call& c : desktop.calls)
        if (c.id == 55)
            calls.emplace_back(c.what, c.detail);
    const std::vector<std::pair<std::string, int>> expected = {
        {"show", static_cast<int>(ShowMode::Hidden)},    {"attention", 0},
        {"show", static_cast<int>(ShowMode::Minimized)}, {"show", static_cast<int>(ShowMode::Normal)},
        {"attention", 0}};
    EXPECT_EQ(calls, expected);

    // Before a launch no window is the server's, not even those of unknown owners.
    desktop.calls.clear();
    inst.engine->windows().hideServerWindow(0);
    inst.engine->windows().showServerWindow(0);
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(ShellFixture, DisableEntryFollowsTheMode)
{
    open();
    auto* disable = child<QAction>("disableAction");
    EXPECT_EQ(disable->text(), QStringLiteral("&Disable Tallowick"));
    disable->trigger();
    inst.engine->controlFiles().checkControlFiles();
    inst.engine->desktop().refreshTray();  // the window follows what is not in the state object at each tray tick
    EXPECT_EQ(disable->text(), QStringLiteral("&Enable (Normal)"));
    EXPECT_EQ(inst.engine->controlFiles().trayRunningPicture(), QStringLiteral("TrayDisabledRunning"));
}

TEST_F(ShellFixture, TrayMenuAndTipFollowTheWindowAndTheState)
{
    open();
    Tray& tray = window->tray();
    // Show / Hide first, then the window's own menu.
    const QList<QAction*> entries = tray.menu().actions();
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries.mid(2), window->mainMenu().actions());

    const QString name = QDir(inst.folder.path()).dirName();
    const auto shows = [&](const char* picture, const char* word) {
        SCOPED_TRACE(picture);
        inst.engine->desktop().refreshTray();
        EXPECT_EQ(tray.icon().icon().pixmap(22).toImage(), trayPicture(QLatin1String(picture)).pixmap(22).toImage());
        EXPECT_TRUE(tray.icon().toolTip().startsWith(name + QStringLiteral(" (") + QLatin1String(word) + QStringLiteral(")\n")))
            << tray.icon().toolTip().toStdString();
    };
    shows("TrayRunning", "running");
    inst.engine->state().setStatusText(QStringLiteral("Program Restarting"));
    shows("TrayRestarting", "restarting");
    child<QAction>("stopAction")->trigger();
    shows("TrayStopped", "stopped");
    child<QAction>("disableAction")->trigger();
    inst.engine->controlFiles().checkControlFiles();
    shows("TrayDisabledStopped", "disabled");

    // Without a tray to come back from, Hide only minimises.
    entries[0]->trigger();
    settle();
    EXPECT_TRUE(window->isMinimized());
    entries[0]->trigger();
    settle();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST(TrayTip, TextsAndTheCut)
{
    const QString line = QStringLiteral("zelt -port 27015");
    EXPECT_EQ(trayTipText(QString(), QStringLiteral("/srv/games/zelt1"), line),
              QStringLiteral("TKV0.95b-zelt1\r\nzelt -port 27015"));
    EXPECT_EQ(trayTipText(QStringLiteral("CTF night"), QStringLiteral("/srv/games/zelt1"), line),
              QStringLiteral("TKV0.95b\r\nCTF night\r\nzelt -port 27015"));
    EXPECT_EQ(addedTipText(line), QStringLiteral("Tallowick V0.95b->zelt -port 27015"));

    const QString longLine = QStringLiteral("/opt/games/openarena/ioq3ded +set dedicated 1 +set net_port 27960 +map oa_dm1");
    const QString cut = trayTipText(QString(), QStringLiteral("/srv/oa1"), longLine);
    EXPECT_EQ(cut.size(), 64);
    EXPECT_TRUE((QStringLiteral("TKV0.95b-oa1\r\n") + longLine).startsWith(cut));
    EXPECT_EQ(addedTipText(longLine).size(), 64);
}

TEST(TrayTip, EachStateItsOwnPictureAndWordInTheTip)
{
    const struct {
        const char* picture;
        const char* word;
    } states[] = {
        {"TrayRunning", "running"},          {"TrayStopped", "stopped"},          {"TrayRestarting", "restarting"},
        {"TrayDisabledRunning", "disabled"}, {"TrayDisabledStopped", "disabled"},
    };
    std::vector<QImage> images;
    for (const auto& s : states) {
        SCOPED_TRACE(s.picture);
        EXPECT_EQ(trayStateText(QLatin1String(s.picture)), QLatin1String(s.word));
        const QString tip = shownTipText(QStringLiteral("/srv/games/oa1"), QLatin1String(s.picture),
                                         QStringLiteral("TKV0.95b-oa1\r\nioq3ded +map oa_dm1"));
        EXPECT_EQ(tip, QStringLiteral("oa1 (%1)\nTKV0.95b-oa1\nioq3ded +map oa_dm1").arg(QLatin1String(s.word)));
        images.push_back(trayPicture(QLatin1String(s.picture)).pixmap(22).toImage());
    }
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << states[i].picture << " and " << states[j].picture << " look alike";
}

// Autorun slots --------------------------------------------------------------------------

TEST_F(ShellFixture, FreshStoreShowsEmptySixTimes)
{
    open();
    StartupDialog* d = window->showStartupDialog();
    for (int slot = 1; slot <= 6; ++slot)
        EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption%1").arg(slot))->text(), QStringLiteral("Empty")) << slot;
    EXPECT_EQ(d->selectedSlot(), 1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Startup"));
}

TEST_F(ShellFixture, SavingSlot3TwiceLeavesOneValueAndOneEntryWithTheNewerLine)
{
    QTemporaryDir config;
    XdgAutostart xdg(config.path() + QStringLiteral("/autostart"));
    inst.desktop = &desktop;
    inst.load(QStringLiteral("zelt -port 27015"));
    window = std::make_unique<MainWindow>(
        *inst.engine, ShellServices{editor, *inst.registry, xdg, QStringLiteral("/usr/bin/tallowick")});
    StartupDialog* d = window->showStartupDialog();
    d->selectSlot(3);
    d->saveSlot();
    inst.engine->state().setCommandLine(QStringLiteral("zelt -port 27016 -name \"Friday night\""));
    d->saveSlot();

    const QString expected = QStringLiteral("/usr/bin/env -C ") + inst.folder.path()
                             + QStringLiteral(" /usr/bin/tallowick /TK3 zelt -port 27016 -name \"Friday night\"");
    EXPECT_EQ(inst.registry->values.size(), 1u);
    EXPECT_EQ(inst.registry->values[autorun::kRunKey + QStringLiteral("\\TK3")], expected);
    EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption3"))->text(), expected);
    EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption2"))->text(), QStringLiteral("Empty"));

    const QStringList entries = QDir(config.path() + QStringLiteral("/autostart")).entryList(QDir::Files);
    ASSERT_EQ(entries, QStringList{QStringLiteral("tallowick-TK3.desktop")});
    const QString text = QString::fromUtf8(contents(xdg.entryPath(QStringLiteral("TK3"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/usr/bin/env -C ") + inst.folder.path()
                              + QStringLiteral(" /usr/bin/tallowick /TK3 zelt -port 27016 -name \"Friday night\"\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("27015")));

    d->clearSlot();
    EXPECT_TRUE(inst.registry->values.empty());
    EXPECT_FALSE(QFile::exists(xdg.entryPath(QStringLiteral("TK3"))));
    EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption3"))->text(), QStringLiteral("Empty"));
}

TEST_F(ShellFixture, AValueOnlyUnderRunServicesIsShownUsedAndCleared)
{
    QTemporaryDir other;
    const QString value = autorun::valueData(QStringLiteral("/usr/bin/tallowick"), other.path(), 4, QStringLiteral("zelt"));
    inst.registry->values[autorun::kRunServicesKey + QStringLiteral("\\TK4")] = value;

    // Started from the slot: the instance folder comes from the slot, not the working folder.
    inst.desktop = &desktop;
    inst.load(QStringLiteral("/TK4 zelt"));
    EXPECT_EQ(inst.engine->instanceFolder(), other.path());
    EXPECT_EQ(inst.engine->state().instanceFolderText(), QStringLiteral("Config Dir: ") + other.path());
    EXPECT_TRUE(QFile::exists(other.path() + QStringLiteral("/tallowick.cfg")));

    window = std::make_unique<MainWindow>(
        *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
    StartupDialog* d = window->showStartupDialog();
    EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption4"))->text(), value);
    d->selectSlot(4);
    d->clearSlot();
    EXPECT_TRUE(inst.registry->values.empty());
    EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("slotOption4"))->text(), QStringLiteral("Empty"));
}

TEST(AutorunSlotsOnTheCommandLine, FirstSlotInOrderWins)
{
    EXPECT_EQ(autorun::slotFromCommandLine(QStringLiteral("/TK2 /TK5 zelt")), 2);
    EXPECT_EQ(autorun::slotFromCommandLine(QStringLiteral("/tk5 /tk2 zelt")), 2);
    EXPECT_EQ(autorun::slotFromCommandLine(QStringLiteral("/TK6 zelt")), 6);
    EXPECT_EQ(autorun::slotFromCommandLine(QStringLiteral("/TK7 zelt")), 0);
    EXPECT_EQ(autorun::slotFromCommandLine(QStringLiteral("zelt -port 27015")), 0);
}

TEST(AutorunSlotsOnTheCommandLine, TK2AndTK5UseSlot2)
{
    QTemporaryDir two, five;
    Instance inst;
    inst.registry->values[autorun::kRunKey + QStringLiteral("\\TK2")] =
        autorun::valueData(QStringLiteral("/usr/bin/tallowick"), two.path(), 2, QStringLiteral("zelt"));
    inst.registry->values[autorun::kRunKey + QStringLiteral("\\TK5")] =
        autorun::valueData(QStringLiteral("/usr/bin/tallowick"), five.path(), 5, QStringLiteral("zelt"));
    inst.load(QStringLiteral("/TK5 /TK2 zelt"));
    EXPECT_EQ(inst.engine->instanceFolder(), two.path());
}

TEST(AutorunSlotsOnTheCommandLine, ASlotThatNamesNoFolderKeepsTheWorkingFolder)
{
    for (const char* value : {"", "zelt -port 27015", "'open quote"}) {
        Instance inst;
        if (*value)
            inst.registry->values[autorun::kRunKey + QStringLiteral("\\TK1")] = QString::fromLatin1(value);
        inst.load(QStringLiteral("/TK1 zelt"));
        EXPECT_EQ(inst.engine->instanceFolder(), inst.folder.path()) << value;
        EXPECT_TRUE(inst.logTexts().contains(QStringLiteral("/TK1: the autorun slot names no instance folder (the working folder is used)")))
            << value;
    }
}

TEST(AutorunSlotsOnTheCommandLine, FoldersFromBothForms)
{
    const struct {
        const char* value;
        const char* folder;  // nullptr: none
    } cases[] = {
        {"/usr/bin/env -C /srv/zelt1 /usr/bin/tallowick /TK1 zelt", "/srv/zelt1"},
        {"/usr/bin/env -C '/srv/my games/zelt1' /usr/bin/tallowick /TK1 zelt", "/srv/my games/zelt1"},
        {"/srv/zelt2/tallowick /TK2 zelt -port 27016", "/srv/zelt2"},
        {"tallowick /TK2 zelt", nullptr},
        {"/usr/bin/env -C relative /usr/bin/tallowick /TK1", nullptr},
        {"/usr/bin/zelt /TK1", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> folder = autorun::instanceFolderOf(QString::fromLatin1(c.value));
        if (c.folder)
            EXPECT_EQ(folder.value_or(QStringLiteral("(none)")), QString::fromLatin1(c.folder)) << c.value;
        else
            EXPECT_FALSE(folder.has_value()) << c.value;
    }
}

TEST(AutostartEntries, ExecQuotesEveryWordBack)
{
    EXPECT_EQ(desktopExecValue({QStringLiteral("/usr/bin/tallowick"), QStringLiteral("/TK1"), QStringLiteral("zelt")}),
              QStringLiteral("/usr/bin/tallowick /TK1 zelt"));
    EXPECT_EQ(desktopExecValue({QStringLiteral("/srv/my games/x"), QStringLiteral("100%"), QStringLiteral("a\"b"),
                                QStringLiteral("$HOME"), QStringLiteral("back\\slash"), QString()}),
              QStringLiteral("\"/srv/my games/x\" 100%% \"a\\\\\"b\" \"\\\\$HOME\" \"back\\\\\\\\slash\" \"\""));
}
