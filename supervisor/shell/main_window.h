// The supervisor's main window: a view of the engine's state; clicks and menus go back to the engine.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "platform/editor.h"

class Autorun;
class ElidedLabel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class RegistryStore;
class SettingsDialog;
class StartupDialog;
class Supervisor;
class Tray;

/// What the shell needs besides the engine.
struct ShellServices {
    Editor& editor;
    RegistryStore& registry;
    Autorun& autostart;
    /// The supervisor's executable, as the autorun slots start it.
    QString program;
};

/// The caption with an Alt key: its first letter unless it names one already.
QString withAccelerator(const QString& caption);

/// "Tallowick has restarted your crashed server 3 times".
QString aboutText(qint32 restarts);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Supervisor& engine, ShellServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The expand toggle ("Open" / "Close").
    void toggleExpanded();
    /// Menu "Config", "General" and "AutoRun"; the open dialog, or null.
    SettingsDialog* showSettingsDialog();
    StartupDialog* showStartupDialog();
    /// Opens one of the instance's files in the editor.
    void editInstanceFile(const QString& name);
    /// Menu "About" and a click on the web-server label: the page in the browser while it runs,
    /// else the last error (when there is one).
    void showAbout();
    void showWebServerStatus();
    /// The web page's address while it runs ("http://127.0.0.1:8080/"), else empty text.
    QString webPageAddress();

    QMenu& mainMenu() { return *m_menu; }
    Tray& tray() { return *m_tray; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void render();
    void applyExpanded(bool expanded);
    void renderWebServer();
    void renderDisabled();
    void openWebPage();
    Editor::Failed reportOpenFailure();
    /// Shows a dialog; the first time, centred over this window.
    void showCentred(QWidget* dialog);
    void showInfo(const QString& title, const QString& text, bool informationIcon);

    Supervisor& m_engine;
    ShellServices m_services;
    ElidedLabel* m_statusLabel;
    QLineEdit* m_commandLineBox;
    ElidedLabel* m_webServerStatus;
    QLabel* m_webServerReason;
    QLabel* m_disabledNotice;
    QPushButton* m_expandToggle;
    ElidedLabel* m_queryLabels[6];
    QPlainTextEdit* m_recentLog;
    ElidedLabel* m_programFolderLabel;
    ElidedLabel* m_instanceFolderLabel;
    ElidedLabel* m_serverFolderLabel;
    int m_collapsedWidth = 0;
    int m_expandedWidth = 0;
    QMenu* m_menu = nullptr;
    QAction* m_start = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_disable = nullptr;
    QAction* m_cancel = nullptr;
    Tray* m_tray = nullptr;
    QPointer<SettingsDialog> m_settingsDialog;
    QPointer<StartupDialog> m_startupDialog;
    bool m_ending = false;
    bool m_minimizedApplied = false;
    bool m_expandedApplied = false;
};
