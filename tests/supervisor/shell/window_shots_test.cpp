// Pictures of every window and dialog page of both programs, light and dark, on a real display
// under a window manager: to the test output (screenshots/light, screenshots/dark), and to
// $TALLOWICK_DOCS_IMAGES when set (the guide's pictures). Each must be drawn and readable.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <cmath>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include "common/settings_dialog/settings_dialog.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/folder_dialog.h"
#include "controlpanel/gui/main_window.h"
#include "controlpanel/gui/program_dialog.h"
#include "controlpanel/gui/update_window.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/shell/startup_dialog.h"
#include "tests/controlpanel/panel_fixture.h"
#include "tests/free_port.h"
#include "tests/supervisor/shell/desktop_session.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x30), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6), dim(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3d, 0x41));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x52));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x47));
    p.setColor(QPalette::Mid, QColor(0x33, 0x35, 0x38));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Theme {
    const char* name;
    bool dark;
};

class WindowShots : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override
    {
        if (!desktoptest::skipReason.empty())
            GTEST_SKIP() << desktoptest::skipReason;
        m_oldPalette = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(GetParam().dark ? darkPalette() : QApplication::style()->standardPalette());
        m_folder = qEnvironmentVariable("TALLOWICK_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/screenshots/")
                   + QLatin1String(GetParam().name);
        QDir().mkpath(m_folder);
    }
    void TearDown() override { QApplication::setPalette(m_oldPalette); }

    // Shows the window, waits until the display has drawn it, keeps its picture and checks it.
    void shoot(QWidget& w, const QString& name)
    {
        SCOPED_TRACE(name.toStdString());
        w.show();
        w.raise();
        QElapsedTimer t;
        t.start();
        while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 8000)
            pumpFor(20);
        pumpFor(250);
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString file = name + QLatin1String(GetParam().dark ? "-dark.png" : ".png");
        EXPECT_TRUE(image.save(m_folder + QLatin1Char('/') + file, "PNG"));
        if (const QString docs = qEnvironmentVariable("TALLOWICK_DOCS_IMAGES"); !docs.isEmpty())
            EXPECT_TRUE(image.save(docs + QLatin1Char('/') + file, "PNG"));
        // Drawn: not one colour, and the window's own background is the theme's.
        const QColor background = image.pixelColor(image.width() - 2, image.height() - 2);
        EXPECT_EQ(background.lightness() < 128, GetParam().dark) << background.name().toStdString();
        // Readable: every text shown stands out from what it is drawn on.
        for (QLabel* label : w.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&w) || label->text().isEmpty())
                continue;
            const QPalette& p = label->palette();
            const QColor back = label->autoFillBackground() ? p.color(label->backgroundRole()) : w.palette().color(QPalette::Window);
            EXPECT_GE(contrast(p.color(label->isEnabled() ? QPalette::Active : QPalette::Disabled, label->foregroundRole()), back),
                      label->isEnabled() ? 4.5 : 2.0)
                << label->objectName().toStdString() << ": " << label->text().left(40).toStdString();
        }
    }

    QString m_folder;
    QPalette m_oldPalette;
};

}  // namespace

TEST_P(WindowShots, TheSupervisorsWindowAndDialogs)
{
    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    const quint16 port = freePort();
    inst.writeFileIn(QStringLiteral("wwwconfig.cfg"), "IP 127.0.0.1\r\nPORT " + QByteArray::number(port) + "\r\n");
    inst.load(QStringLiteral("/usr/games/openarena-server +set net_port 27960 +map oa_dm4"));
    SupervisorState& s = inst.engine->state();
    s.setQueryStatusText(QStringLiteral("Query Received"));
    s.setQueryHostText(QStringLiteral("127.0.0.1"));
    s.setQueryPortText(QStringLiteral("27960"));
    s.setMaxClientsText(QStringLiteral("MaxClients 16"));
    s.setPlayersText(QStringLiteral("3/16"));
    s.setReportedMap(QStringLiteral("oa_dm4"));
    MainWindow w(*inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
    w.move(60, 60);
    shoot(w, QStringLiteral("window-collapsed"));
    w.toggleExpanded();
    shoot(w, QStringLiteral("window-expanded"));
    w.toggleExpanded();
    inst.engine->controlFiles().toggleDisableFile();
    inst.engine->controlFiles().checkControlFiles();
    inst.engine->desktop().refreshTray();
    shoot(w, QStringLiteral("window-disabled"));
    inst.engine->controlFiles().toggleDisableFile();
    inst.engine->controlFiles().checkControlFiles();
    inst.engine->desktop().refreshTray();

    SettingsDialog* settings = w.showSettingsDialog();
    const char* pages[] = {"general", "priority-affinity", "linux", "query-checking", "email"};
    for (int page = 0; page < 5; ++page) {
        settings->showPage(static_cast<SettingsDialog::Page>(page));
        shoot(*settings, QStringLiteral("settings-%1").arg(QLatin1String(pages[page])));
    }
    settings->close();
    StartupDialog* startup = w.showStartupDialog();
    startup->saveSlot();
    shoot(*startup, QStringLiteral("autorun"));
    startup->close();
    inst.engine->shutDown();
}

TEST_P(WindowShots, TheControlPanelsWindows)
{
    // The program dialog's folder tree shows the home folder's neighbours: ours alone.
    QTemporaryDir neighbourhood;
    const QString nest = neighbourhood.path() + QStringLiteral("/home/servers/games");
    ASSERT_TRUE(QDir().mkpath(nest));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", nest.toLocal8Bit());
    PanelHome home;
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    home.running(QStringLiteral("oa-ffa"), 5001);
    home.make(QStringLiteral("oa-ctf"), {QStringLiteral("wwwconfig.cfg"), QStringLiteral("disable.cmd")});
    home.make(QStringLiteral("q3-duel"), {QStringLiteral("schedule.txt")});
    for (const char* name : {"oa-instagib", "q3-ffa", "q3-tourney", "urt-bomb", "wsw-ca"})
        home.make(QLatin1String(name));
    writeFile(home.folder(QStringLiteral("oa-ffa")) + QStringLiteral("/start-server.sh"), "#!/bin/sh\n");
    QFile::setPermissions(home.folder(QStringLiteral("oa-ffa")) + QStringLiteral("/start-server.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(home.folder(QStringLiteral("oa-ffa")) + QStringLiteral("/wwwconfig.cfg"),
              "PORT 8080\r\nIP 127.0.0.1\r\nUSER admin secret 255\r\nRUN /usr/games/openarena-server +map oa_dm4\r\n");
    ControlPanel panel{home.table};
    PanelUpdate update{home.table, home.fake, home.home()};
    PanelWindow window(panel, update, home.home());
    panel.rescan();
    window.move(60, 60);
    window.show();
    panel.startUp();
    panel.stopPolling();
    panel.pollInstances();
    for (int position = 0; position < 8 && !panel.currentFolder().endsWith(QLatin1String("/oa-ffa")); ++position)
        panel.choose(position);
    shoot(window, QStringLiteral("tkcontrol"));

    FolderDialog folders(home.home(), panel, &window);
    shoot(folders, QStringLiteral("tkcontrol-folder"));
    folders.hide();
    ProgramDialog programs(home.folder(QStringLiteral("oa-ffa")) + QLatin1Char('/'), panel, &window);
    shoot(programs, QStringLiteral("tkcontrol-program"));
    programs.hide();
    UpdateWindow upgrade(update, &window);
    shoot(upgrade, QStringLiteral("tkcontrol-update"));
    upgrade.hide();
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowShots, ::testing::Values(Theme{"light", false}, Theme{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogPlacement, DialogsOpenOverTheMiddleOfTheWindowUnderAWindowManager)
{
    if (!desktoptest::skipReason.empty())
        GTEST_SKIP() << desktoptest::skipReason;
    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    inst.load(QStringLiteral("zelt -port 27015"));
    MainWindow w(*inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
    w.move(330, 250);
    w.show();
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 8000)
        pumpFor(20);
    pumpFor(300);
    std::vector<std::pair<const char*, QWidget*>> dialogs{{"settings", w.showSettingsDialog()}, {"autorun", w.showStartupDialog()}};
    w.showAbout();
    pumpFor(100);
    for (QMessageBox* box : w.findChildren<QMessageBox*>())
        dialogs.emplace_back("about", box);
    ASSERT_EQ(dialogs.size(), 3u);
    for (auto& [name, d] : dialogs) {
        SCOPED_TRACE(name);
        t.restart();
        while (!(d->windowHandle() && d->windowHandle()->isExposed()) && t.elapsed() < 8000)
            pumpFor(20);
        pumpFor(300);
        // As the window manager placed it, frames included.
        const QPoint off = d->frameGeometry().center() - w.frameGeometry().center();
        EXPECT_LE(std::abs(off.x()), 12) << off.x() << "," << off.y();
        EXPECT_LE(std::abs(off.y()), 12) << off.x() << "," << off.y();
        d->close();
    }
    inst.engine->shutDown();
}
