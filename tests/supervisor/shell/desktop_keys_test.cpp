// The window's keys as a user presses them: xdotool types on the real window under openbox.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QWindow>

#include "common/settings_dialog/settings_dialog.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/shell/startup_dialog.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/supervisor.h"
#include "tests/supervisor/shell/desktop_session.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

using namespace std::chrono_literals;

using desktoptest::pumpUntil;

class DesktopKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktoptest::skipReason.empty())
            GTEST_SKIP() << desktoptest::skipReason;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        inst.load(QStringLiteral("zelt -port 27015"));
        window = std::make_unique<MainWindow>(
            *inst.engine, ShellServices{editor, *inst.registry, autostart, QStringLiteral("/usr/bin/tallowick")});
        window->show();
        ASSERT_TRUE(pumpUntil([this] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(xdotool({"windowactivate", QString::number(window->winId())}));
        ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); })) << "openbox did not focus the window";
    }
    void TearDown() override { window.reset(); }

    // Runs xdotool on the test's display while the window keeps handling its events.
    bool xdotool(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(desktoptest::display));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // One key at a time: a menu opened by one takes the keyboard before the next arrives.
    bool press(const char* keys)
    {
        const QStringList list = QString::fromLatin1(keys).split(QLatin1Char(' '));
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                pumpUntil([] { return false; }, 500);
            if (!xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), list[i]}))
                return false;

        }
        return true;
    }

    QWidget* popup() { return QApplication::activePopupWidget(); }
    template <typename T>
    bool shown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<T*>(w) && w->isVisible())
                return true;
        return false;
    }
    QString focusName()
    {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }

    Instance inst;
    FakeEditor editor;
    FakeAutorun autostart;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(DesktopKeys, MenusReturnAndEscapeFromTheKeyboard)
{
    // The first focus is not the command line: a stray letter must not change the next launch.
    EXPECT_NE(focusName(), QStringLiteral("commandLine"));
    auto* commandLine = window->findChild<QLineEdit*>(QStringLiteral("commandLine"));

    struct Step {
        const char* keys;
        std::function<bool()> then;
        const char* what;
    };
    const auto menuOpen = [this](const char* name) {
        return [this, name] { return popup() && popup()->objectName() == QLatin1String(name); };
    };
    const auto noPopup = [this] { return popup() == nullptr; };
    SupervisorState& state = inst.engine->state();
    const Step steps[] = {
        {"alt+m", menuOpen("mainMenu"), "Alt+M opens the menu"},
        {"Escape Escape", noPopup, "Escape closes it, a second one leaves the menu bar"},
        {"F10", menuOpen("mainMenu"), "F10 opens the first menu"},
        {"Escape Escape", noPopup, "Escape closes it, a second one leaves the menu bar"},
        {"alt+s", menuOpen("schedulingMenu"), "Alt+S opens Scheduling"},
        {"Escape Escape", noPopup, "Escape closes it, a second one leaves the menu bar"},
        {"Return", [&] { return state.expanded(); }, "Return opens the log view"},
        {"Return", [&] { return !state.expanded(); }, "Return closes it again"},
        // One key at a time, each once its menu is up: keys typed ahead of a popup's keyboard
        // grab may reach the window under it instead.
        {"alt+m", menuOpen("mainMenu"), "Alt+M opens the menu after the log view"},
        {"c", menuOpen("settingsMenu"), "C opens Config"},
        {"g", [this] { return shown<SettingsDialog>(); }, "G opens the settings dialog"},
        {"Escape", [this] { return !shown<SettingsDialog>(); }, "Escape closes the settings dialog"},
        {"alt+m", menuOpen("mainMenu"), "Alt+M opens the menu again"},
        {"a", [this] { return shown<StartupDialog>(); }, "A opens the autorun dialog"},
        {"Escape", [this] { return !shown<StartupDialog>(); }, "Escape closes the autorun dialog"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(pumpUntil([this] { return QApplication::activeWindow() || popup(); }));
        // A popup takes the keyboard once the X server has mapped it, a moment after Qt shows it.
        pumpUntil([] { return false; }, 300);
        ASSERT_TRUE(press(s.keys));
        EXPECT_TRUE(pumpUntil(s.then, 5000)) << s.keys;
    }

    // Alt held in the command line opens a menu and types nothing.
    const QString before = commandLine->text();
    commandLine->setFocus();
    ASSERT_TRUE(pumpUntil([this] { return focusName() == QStringLiteral("commandLine"); }));
    ASSERT_TRUE(press("alt+s"));
    EXPECT_TRUE(pumpUntil(menuOpen("schedulingMenu"), 5000));
    ASSERT_TRUE(press("Escape Escape"));
    EXPECT_TRUE(pumpUntil(noPopup, 5000));
    ASSERT_TRUE(press("alt+q"));  // a letter no menu takes
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(commandLine->text(), before);
    EXPECT_EQ(state.commandLine(), before);
}
