// The panel's windows on the offscreen platform: they show the panel's state and pass clicks on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QTableWidget>
#include <QTreeView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <string>

#include "common/about/program_info.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/folder_dialog.h"
#include "controlpanel/gui/main_window.h"
#include "controlpanel/gui/minimised_starts.h"
#include "controlpanel/gui/program_dialog.h"
#include "panel_fixture.h"
#include "platform/fake/fake_desktop.h"
#include "tests/qt_printers.h"

namespace {

// A control of a window by its object name; the test stops when there is none.
template <class Control>
Control* control(QWidget& window, const char* name)
{
    auto* found = window.findChild<Control*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

struct Window : PanelHome {
    ControlPanel panel{table};
    PanelUpdate update{table, fake, home()};
    std::unique_ptr<PanelWindow> view;
    void open()
    {
        view = std::make_unique<PanelWindow>(panel, update, home());
        panel.rescan();
        view->show();
        panel.startUp();
        panel.stopPolling();
        panel.pollInstances();
    }
};

}  // namespace

TEST(PanelWindow, ShowsTheListingAndFollowsMultiSelectAndFilters)
{
    Window w;
    w.running(QStringLiteral("up"), 4001);
    const QString down = w.make(QStringLiteral("down"));
    writeFile(down + QStringLiteral("/wwwconfig.cfg"), "PORT 8080\r\nAUTH Remote control\r\n");
    w.open();
    PanelWindow& v = *w.view;
    auto* instances = control<QComboBox>(v, "instanceBox");
    auto* list = control<QListWidget>(v, "instanceList");
    auto* port = control<QLineEdit>(v, "remotePortField");
    auto* wwwConfig = control<QPlainTextEdit>(v, "wwwConfigText");
    auto* start = control<QPushButton>(v, "startButton");
    auto* stop = control<QPushButton>(v, "stopButton");
    auto* multiSelect = control<QPushButton>(v, "multiSelectButton");
    auto* remoteAccess = control<QGroupBox>(v, "remoteAccessBox");
    auto* settings = control<QPushButton>(v, "settingsButton");
    auto* runningChoice = control<QComboBox>(v, "runningFilterChoice");
    auto* runningFilter = control<QCheckBox>(v, "runningFilterBox");
    EXPECT_EQ(v.windowTitle(), QStringLiteral("TK Control V") + releaseText());  // as --version says
    EXPECT_EQ(instances->count(), 2);
    EXPECT_EQ(list->count(), 2);
    EXPECT_FALSE(list->isVisible());

    const int downAt = instances->findText(down + QLatin1Char('/'));
    w.panel.choose(downAt);
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    EXPECT_EQ(wwwConfig->toPlainText(), QStringLiteral("AUTH Remote control\n"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    QTest::mouseClick(multiSelect, Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(remoteAccess->isVisible());
    EXPECT_FALSE(settings->isEnabled());
    list->selectAll();
    EXPECT_EQ(w.panel.selection().size(), 2u);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(w.fake.starts.size(), 1u);  // the running one is left alone
    QTest::mouseClick(multiSelect, Qt::LeftButton);
    EXPECT_TRUE(remoteAccess->isVisible());

    EXPECT_FALSE(runningChoice->isEnabled());
    runningFilter->setChecked(true);
    EXPECT_TRUE(runningChoice->isEnabled());
    EXPECT_EQ(instances->count(), 1);  // "Running"
    runningFilter->setChecked(false);
    EXPECT_EQ(instances->count(), 2);
}

TEST(PanelWindow, FolderThenProgramDialogAddsAnInstance)
{
    Window w;
    w.make(QStringLiteral("existing"), {});
    w.open();
    FolderDialog folders(w.home(), w.panel, w.view.get());
    folders.show();
    auto* name = control<QLineEdit>(folders, "nameField");
    auto* use = control<QPushButton>(folders, "useButton");
    auto* create = control<QPushButton>(folders, "createButton");
    QTest::keyClicks(name, QStringLiteral("ex.ist/ing"));
    EXPECT_EQ(name->text(), QStringLiteral("existing"));
    EXPECT_TRUE(use->isVisible());
    EXPECT_FALSE(create->isVisible());
    name->clear();
    QTest::keyClicks(name, QStringLiteral("fresh"));
    EXPECT_TRUE(create->isVisible());
    EXPECT_TRUE(create->isEnabled());

    const QString fresh = w.folder(QStringLiteral("fresh")) + QLatin1Char('/');
    QDir().mkpath(fresh + QStringLiteral("bin"));
    ProgramDialog program(fresh, w.panel, w.view.get());
    program.show();
    auto* save = control<QPushButton>(program, "saveButton");
    auto* commandLine = control<QLineEdit>(program, "commandLineField");
    auto* warnings = control<QPlainTextEdit>(program, "warningsText");
    EXPECT_FALSE(save->isEnabled());
    program.showFolder(fresh + QStringLiteral("bin"));
    program.chooseFile(QStringLiteral("zelt"));
    EXPECT_EQ(commandLine->text(), QStringLiteral("./bin/zelt"));
    EXPECT_EQ(warnings->toPlainText(), QStringLiteral("WARNING: -console option missing from command line\n"));
    commandLine->setText(QStringLiteral("./bin/zelt -console"));
    EXPECT_TRUE(warnings->toPlainText().isEmpty());
    EXPECT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(control<QComboBox>(*w.view, "instanceBox")->findText(fresh), 0);
    QFile saved(fresh + QStringLiteral("wwwconfig.cfg"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "Run ./bin/zelt -console\r\n");
}

TEST(PanelWindow, ConfigOpensTheSettingsDialogOnTheInstance)
{
    Window w;
    const QString folder = w.make(QStringLiteral("one"));
    w.open();
    QString shown;
    QTimer::singleShot(200, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = dialog->windowTitle();
            dialog->close();
        }
    });
    QTest::mouseClick(control<QPushButton>(*w.view, "settingsButton"), Qt::LeftButton);
    EXPECT_EQ(shown, QStringLiteral("Tallowick Config"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tallowick.cfg")));  // made with defaults on opening
}

TEST(PanelWindow, TableShowsEveryInstanceAndRefreshAndClicksFollowIt)
{
    Window w;
    w.running(QStringLiteral("zelt10"), 4001);
    w.make(QStringLiteral("zelt9"));
    w.open();
    auto* table = control<QTableWidget>(*w.view, "instanceTable");
    auto* instances = control<QComboBox>(*w.view, "instanceBox");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("zelt9"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("zelt10"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Running"));
    EXPECT_EQ(table->horizontalHeaderItem(4)->text(), QStringLiteral("Command Line"));
    EXPECT_FALSE(control<QLabel>(*w.view, "watchNotice")->isVisible());

    // A click on a row makes it current, as the drop-down does.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 2)).center());
    EXPECT_EQ(instances->currentIndex(), 0);
    EXPECT_EQ(w.panel.currentFolder(), w.folder(QStringLiteral("zelt9")));
    EXPECT_EQ(table->currentRow(), 0);

    w.make(QStringLiteral("new"));
    QTest::mouseClick(control<QPushButton>(*w.view, "refreshButton"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("new"));
    EXPECT_EQ(w.panel.currentFolder(), w.folder(QStringLiteral("zelt9")));  // still current
}

TEST(PanelWindow, ProgramDialogOpensScrolledToItsFolder)
{
    Window w;
    w.open();
    // Deep, and with folders before it at every level that the tree reads after it has opened:
    // they push the folder down out of sight.
    const QString deep = w.folder(QStringLiteral("m/m/m/m/new")) + QLatin1Char('/');
    QDir().mkpath(deep);
    QString level = w.home();
    for (const char* step : {"", "/m", "/m/m", "/m/m/m", "/m/m/m/m"}) {
        level = w.home() + QLatin1String(step);
        for (int i = 0; i < 30; ++i)
            QDir().mkpath(level + QStringLiteral("/a%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    ProgramDialog program(deep, w.panel, w.view.get());
    program.resize(600, 400);
    program.show();
    auto* tree = control<QTreeView>(program, "folderTree");
    const auto inSight = [&] {
        const QModelIndex current = tree->currentIndex();
        const QRect rect = tree->visualRect(current);
        return current.isValid() && current.data(QFileSystemModel::FilePathRole).toString() + QLatin1Char('/') == deep
            && !rect.isEmpty() && tree->viewport()->rect().contains(rect.center());
    };
    // Every level read: from here on nothing moves the folder but the dialog itself.
    const auto loaded = [&] {
        for (QModelIndex at = tree->currentIndex().parent(); at.isValid() && at.data(QFileSystemModel::FilePathRole).toString().startsWith(w.home()); at = at.parent())
            if (tree->model()->rowCount(at) != 31)
                return false;
        return tree->currentIndex().isValid();
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 5000));
    EXPECT_TRUE(QTest::qWaitFor(inSight, 2000));
}

TEST(MinimisedStarts, TheStartedSupervisorsFirstWindowIsMinimisedAndNoOtherOne)
{
    FakeSupervisors processes;
    FakeDesktop desktop;
    MinimisedStarts starts(processes, desktop);
    QSignalSpy settled(&starts, &MinimisedStarts::settled);
    int err = -1;
    const qint64 pid = starts.start(QStringLiteral("/srv/tallowick"), {}, QStringLiteral("/srv/a/"), &err);
    EXPECT_EQ(err, 0);
    processes.alivePids.insert(pid);
    desktop.list = {{11, 777, QStringLiteral("panel"), QStringLiteral("tkcontrol")}};
    starts.minimiseNewWindows();
    EXPECT_TRUE(desktop.calls.empty());  // its window is not there yet
    EXPECT_EQ(starts.waiting(), 1);

    TopLevelWindow question{12, pid, QStringLiteral("Question"), QStringLiteral("tallowick")};
    question.dialog = true;
    desktop.list.push_back(question);
    desktop.list.push_back({13, pid, QStringLiteral("Tallowick V0.95b"), QStringLiteral("tallowick")});
    starts.minimiseNewWindows();
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].id, 13u);
    EXPECT_EQ(desktop.calls[0].detail, static_cast<int>(ShowMode::Minimized));
    EXPECT_EQ(starts.waiting(), 0);
    EXPECT_EQ(settled.count(), 1);
    starts.minimiseNewWindows();
    EXPECT_EQ(desktop.calls.size(), 1u);  // once: the user may show it again

    // A supervisor that ends before it shows a window is not waited for.
    starts.start(QStringLiteral("/srv/tallowick"), {}, QStringLiteral("/srv/b/"), &err);
    processes.alivePids.clear();
    desktop.list.clear();
    starts.minimiseNewWindows();
    EXPECT_EQ(starts.waiting(), 0);
}

TEST(PanelWindow, AnUpdateUnderWayIsPolledAndShowsWhoIsHandedOver)
{
    Window w;
    w.running(QStringLiteral("one"), 4001);
    w.make(QStringLiteral("two"));
    w.open();
    w.panel.startUp();  // following changes, as the window's panel does
    auto* table = control<QTableWidget>(*w.view, "instanceTable");
    writeFile(w.home() + QStringLiteral("/tallowick.bin"), "new program");
    w.update.startUpdate();
    // Its wait needs the running flags often, with or without events in the folders.
    QSignalSpy polls(&w.panel, &ControlPanel::polled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 3; }, 2000));
    w.fake.running.clear();  // "one" has handed over
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->item(0, 1)->text() == QStringLiteral("Updating"); }, 2000));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Stopped"));
}
