// The panel's windows on the offscreen platform: they show the panel's state and pass clicks on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/folder_dialog.h"
#include "controlpanel/gui/main_window.h"
#include "controlpanel/gui/program_dialog.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

namespace {

struct Window : PanelHome {
    ControlPanel panel{table};
    PanelUpdate update{table, fake, home()};
    std::unique_ptr<PanelWindow> view;
    void open()
    {
        view = std::make_unique<PanelWindow>(panel, update, home());
        panel.RefreshListings();
        view->show();
        panel.startUp();
        panel.controlFileTimer.stop();
        panel.checkControlFiles();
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
    EXPECT_EQ(v.windowTitle(), QStringLiteral("TK Control V0.88b"));
    EXPECT_EQ(v.TallowickListing->count(), 2);
    EXPECT_EQ(v.TallowickList->count(), 2);
    EXPECT_FALSE(v.TallowickList->isVisible());

    const int downAt = v.TallowickListing->findText(down + QLatin1Char('/'));
    w.panel.choose(downAt);
    EXPECT_EQ(v.RemotePort->text(), QStringLiteral("8080"));
    EXPECT_EQ(v.wwwrotate->toPlainText(), QStringLiteral("AUTH Remote control\n"));
    EXPECT_TRUE(v.cmdStart->isEnabled());
    EXPECT_FALSE(v.cmdStop->isEnabled());

    QTest::mouseClick(v.cmdMultToggle, Qt::LeftButton);
    EXPECT_TRUE(v.TallowickList->isVisible());
    EXPECT_FALSE(v.Frame1->isVisible());
    EXPECT_FALSE(v.cmdConfig->isEnabled());
    v.TallowickList->selectAll();
    EXPECT_EQ(w.panel.selected.size(), 2u);
    QTest::mouseClick(v.cmdStart, Qt::LeftButton);
    EXPECT_EQ(w.fake.starts.size(), 1u);  // the running one is left alone
    QTest::mouseClick(v.cmdMultToggle, Qt::LeftButton);
    EXPECT_TRUE(v.Frame1->isVisible());

    EXPECT_FALSE(v.Filter_StartStop_Selection->isEnabled());
    v.Filter_StartStop->setChecked(true);
    EXPECT_TRUE(v.Filter_StartStop_Selection->isEnabled());
    EXPECT_EQ(v.TallowickListing->count(), 1);  // "Running"
    v.Filter_StartStop->setChecked(false);
    EXPECT_EQ(v.TallowickListing->count(), 2);
}

TEST(PanelWindow, FolderThenProgramDialogAddsAnInstance)
{
    Window w;
    w.make(QStringLiteral("existing"), {});
    w.open();
    FolderDialog folders(w.home(), w.panel, w.view.get());
    folders.show();
    QTest::keyClicks(folders.NewFolderName, QStringLiteral("ex.ist/ing"));
    EXPECT_EQ(folders.NewFolderName->text(), QStringLiteral("existing"));
    EXPECT_TRUE(folders.BtnUseFolder->isVisible());
    EXPECT_FALSE(folders.BTNCreateFolder->isVisible());
    folders.NewFolderName->clear();
    QTest::keyClicks(folders.NewFolderName, QStringLiteral("fresh"));
    EXPECT_TRUE(folders.BTNCreateFolder->isVisible());
    EXPECT_TRUE(folders.BTNCreateFolder->isEnabled());

    const QString fresh = w.folder(QStringLiteral("fresh")) + QLatin1Char('/');
    QDir().mkpath(fresh + QStringLiteral("bin"));
    ProgramDialog program(fresh, w.panel, w.view.get());
    program.show();
    EXPECT_FALSE(program.Save->isEnabled());
    program.showFolder(fresh + QStringLiteral("bin"));
    program.fileClicked(QStringLiteral("zelt"));
    EXPECT_EQ(program.commandLine->text(), QStringLiteral("./bin/zelt"));
    EXPECT_EQ(program.Text2->toPlainText(), QStringLiteral("WARNING: -console option missing from command line\n"));
    program.commandLine->setText(QStringLiteral("./bin/zelt -console"));
    EXPECT_TRUE(program.Text2->toPlainText().isEmpty());
    EXPECT_TRUE(program.Save->isEnabled());
    QTest::mouseClick(program.Save, Qt::LeftButton);
    EXPECT_EQ(w.view->TallowickListing->findText(fresh), 0);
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
    QTest::mouseClick(w.view->cmdConfig, Qt::LeftButton);
    EXPECT_EQ(shown, QStringLiteral("Tallowick Config"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tallowick.cfg")));  // made with defaults on opening
}
