// How the main window and the autorun dialog look as their content changes: widths that hold,
// dialogs over their window, the web label's reason and link, disabled mode in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include "common/settings_dialog/settings_dialog.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/shell/startup_dialog.h"
#include "tests/free_port.h"
#include "tests/qt_printers.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

struct WindowLook : ::testing::Test {
    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    std::unique_ptr<MainWindow> window;

    MainWindow& open(const QString& commandLine = QStringLiteral("zelt -port 27015"))
    {
        inst.load(commandLine);
        window = std::make_unique<MainWindow>(
            *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
        window->move(200, 150);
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

const QString kLong = QStringLiteral("/srv/games/a-rather-long-folder-name/with/more/levels/below/it/and/a/server/binary");

}  // namespace

TEST_F(WindowLook, WidthHoldsWhateverTheLabelsShow)
{
    open();
    const struct {
        const char* name;
        std::function<void(SupervisorState&)> change;
    } cases[] = {
        {"long status", [](SupervisorState& s) { s.setStatusText(QStringLiteral("Public server violation, and then some more words")); }},
        {"long command line", [](SupervisorState& s) { s.setCommandLine(kLong + QStringLiteral(" +set fs_game baseoa +map oa_dm4")); }},
        {"long folders",
         [](SupervisorState& s) {
             s.setProgramFolderText(QStringLiteral("Tallowick: ") + kLong);
             s.setInstanceFolderText(QStringLiteral("Config Dir: ") + kLong);
             s.setServerFolderText(QStringLiteral("Server Dir: ") + kLong);
         }},
        {"long query texts",
         [](SupervisorState& s) {
             s.setQueryStatusText(QStringLiteral("Query FAILURE!"));
             s.setQueryHostText(QStringLiteral("(.exe not"));
             s.setQueryPortText(QStringLiteral("known?)"));
             s.setMaxClientsText(QStringLiteral("MaxClients 255"));
             s.setPlayersText(QStringLiteral("255/255"));
         }},
    };
    for (bool expanded : {false, true}) {
        if (expanded != inst.engine->state().expanded())
            window->toggleExpanded();
        settle();
        const int width = window->width();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (expanded ? " expanded" : " collapsed"));
            c.change(inst.engine->state());
            settle();
            EXPECT_EQ(window->width(), width);
            // What does not fit is cut in its label and whole in the tip.
            for (QLabel* label : window->findChildren<QLabel*>())
                if (label->isVisible() && !label->wordWrap())
                    EXPECT_LE(label->geometry().right(), window->centralWidget()->width()) << label->objectName().toStdString();
        }
        EXPECT_EQ(child<QLabel>("instanceFolder")->text(), QStringLiteral("Config Dir: ") + kLong);
        if (!expanded)
            EXPECT_EQ(child<QLabel>("instanceFolder")->toolTip(), QStringLiteral("Config Dir: ") + kLong);
    }
}

TEST_F(WindowLook, AutorunDialogKeepsItsWidthWithALongSavedLine)
{
    open(kLong + QStringLiteral(" +set dedicated 2 +set net_port 27960 +exec server.cfg +map oa_dm1"));
    StartupDialog* dialog = window->showStartupDialog();
    settle();
    const int width = dialog->width();
    dialog->selectSlot(2);
    dialog->saveSlot();
    settle();
    EXPECT_EQ(dialog->width(), width);
    auto* option = dialog->findChild<QRadioButton*>(QStringLiteral("slotOption2"));
    EXPECT_TRUE(option->text().contains(QStringLiteral("+map oa_dm1"))) << option->text().toStdString();
    EXPECT_LE(option->geometry().right(), dialog->width());
}

TEST_F(WindowLook, DialogsOpenCentredOnTheWindow)
{
    open();
    const QPoint centre = window->frameGeometry().center();
    std::vector<QWidget*> dialogs{window->showSettingsDialog(), window->showStartupDialog()};
    window->showAbout();
    settle();
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        dialogs.push_back(box);
    ASSERT_EQ(dialogs.size(), 3u);
    const QRect screen = window->screen()->availableGeometry();
    for (QWidget* d : dialogs) {
        SCOPED_TRACE(d->metaObject()->className());
        const QRect g = d->frameGeometry();
        // Over the middle of the window along each side the screen has room for; on the screen.
        EXPECT_TRUE(screen.contains(g) || g.width() > screen.width() || g.height() > screen.height());
        if (g.width() < screen.width() - 2 * std::abs(centre.x() - screen.center().x()))
            EXPECT_LE(std::abs(g.center().x() - centre.x()), 2);
        if (g.height() < screen.height() - 2 * std::abs(centre.y() - screen.center().y()))
            EXPECT_LE(std::abs(g.center().y() - centre.y()), 2)
            << d->frameGeometry().x() << "," << d->frameGeometry().y() << " " << d->width() << "x" << d->height() << " window "
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->width() << "x" << window->height();
    }
}

TEST_F(WindowLook, WebLabelGivesTheBindErrorAndOpensTheRunningPage)
{
    // Another program holds the port.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    inst.writeFileIn(QStringLiteral("wwwconfig.cfg"), "IP 127.0.0.1\r\nPORT " + QByteArray::number(holder.serverPort()) + "\r\n");
    open();
    auto* label = child<QLabel>("webServerStatus");
    auto* reason = child<QLabel>("webServerReason");
    EXPECT_EQ(label->text(), QStringLiteral("WARNING: Bind error 127.0.0.1:%1 - Address in use?").arg(holder.serverPort()));
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("The web page could not start: "))) << reason->text().toStdString();
    EXPECT_GT(reason->text().size(), 32) << "the system's words follow";
    window->showWebServerStatus();
    EXPECT_TRUE(editor.browsed.isEmpty());
    const QList<QMessageBox*> boxes = window->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->text().startsWith(QStringLiteral("WARNING: could not bind to "))) << boxes[0]->text().toStdString();
    boxes[0]->close();
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Free again: the next start listens, and a click opens the page.
    const quint16 port = holder.serverPort();
    holder.close();
    inst.engine->web().remoteAccess().port = port;
    inst.engine->web().start();
    settle();
    EXPECT_EQ(label->text(), QStringLiteral("Webserver running on port: %1 (IP 127.0.0.1)").arg(port));
    EXPECT_FALSE(reason->isVisible());
    window->showWebServerStatus();
    EXPECT_EQ(editor.browsed, QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    EXPECT_TRUE(window->findChildren<QMessageBox*>().isEmpty());

    // No program to show it: said in the log.
    editor.failure = QStringLiteral("Cannot open http://127.0.0.1:%1/: xdg-open is not installed").arg(port);
    window->showWebServerStatus();
    EXPECT_EQ(editor.browsed.size(), 2);
    EXPECT_TRUE(inst.logTexts().contains(editor.failure)) << inst.logTexts().join(QLatin1Char('\n')).toStdString();
    inst.engine->web().stop();
}

TEST_F(WindowLook, WebLabelSaysWhyThePageIsOffWithoutAPort)
{
    open();
    EXPECT_EQ(child<QLabel>("webServerStatus")->text(), QStringLiteral("Webserver not running"));
    EXPECT_EQ(child<QLabel>("webServerReason")->text(), QStringLiteral("The web page is off: wwwconfig.cfg sets no PORT."));
}

TEST_F(WindowLook, DisabledModeIsShownInTheWindow)
{
    open();
    auto* notice = child<QLabel>("disabledNotice");
    auto* status = child<QLabel>("statusText");
    const QColor normal = status->palette().color(QPalette::WindowText);
    EXPECT_FALSE(notice->isVisible());
    for (bool disabled : {true, false}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled again");
        inst.engine->controlFiles().toggleDisableFile();
        inst.engine->controlFiles().checkControlFiles();
        inst.engine->desktop().refreshTray();
        settle();
        EXPECT_EQ(notice->isVisible(), disabled);
        EXPECT_EQ(status->palette().color(QPalette::WindowText) != normal, disabled);
        if (disabled)
            EXPECT_TRUE(notice->text().contains(QStringLiteral("disable.cmd"))) << notice->text().toStdString();
    }
}

TEST_F(WindowLook, FolderLabelsUseTheNormalTextColour)
{
    open();
    for (const char* name : {"programFolder", "instanceFolder", "serverFolder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child<QLabel>(name)->palette().color(QPalette::WindowText), window->palette().color(QPalette::WindowText));
    }
}

TEST_F(WindowLook, AnInstanceFileNoEditorTookIsLogged)
{
    open();
    editor.failure = QStringLiteral("Cannot open ") + inst.path(QStringLiteral("wwwconfig.cfg")) + QStringLiteral(": xdg-open ended with status 3");
    window->editInstanceFile(QStringLiteral("wwwconfig.cfg"));
    EXPECT_TRUE(inst.logTexts().contains(editor.failure)) << inst.logTexts().join(QLatin1Char('\n')).toStdString();
}
