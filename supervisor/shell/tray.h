// The tray icon: running, stopped, restarting (or the disabled pictures), a tip naming the
// instance, double click to restore the window, right click for Show / Hide and the main menu,
// hide-to-tray on minimise.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;
class Supervisor;

/// The tip as the tray timer writes it, cut to the tip's 64 characters.
QString trayTipText(const QString& systrayText, const QString& instanceFolder, const QString& commandLine);
/// The tip the icon is added with.
QString addedTipText(const QString& commandLine);
/// "TrayRunning", "TrayStopped", "TrayRestarting", "TrayDisabledRunning" or
/// "TrayDisabledStopped", drawn.
QIcon trayPicture(const QString& name);
/// The state a picture stands for, in words: "running", "stopped", "restarting" or "disabled".
QString trayStateText(const QString& pictureName);
/// The tip as shown: the instance folder's name and the state first, so that the icons of
/// several instances can be told apart, then `tip`.
QString shownTipText(const QString& instanceFolder, const QString& pictureName, const QString& tip);

class Tray : public QObject {
    Q_OBJECT
public:
    /// The icon's menu is "Show" / "Hide" followed by the entries of `menu`.
    Tray(Supervisor& engine, QMainWindow& window, QMenu& menu, QAction& cancel);
    ~Tray() override;

    /// The tray timer's work (every 2 s, and once at start-up).
    void refreshTray();
    /// Takes the icon off the tray.
    void remove();

    /// True while the icon sits in a tray.
    bool docked() const;
    /// The tip last set, line breaks as CR LF.
    QString tip() const { return m_tip; }
    QSystemTrayIcon& icon() { return *m_icon; }
    QMenu& menu() { return *m_menu; }

    /// Shows the window again, in its normal state, with the focus.
    void restoreWindow();
    /// Off the screen and off the taskbar, the icon the only way back; without a tray the
    /// window is only minimised, so that it can still be found.
    void hideWindow();
    /// Hidden before the icon has docked (started minimised); shown minimised at the next
    /// refresh when no tray takes the icon.
    void hideUntilDocked();

private:
    void addTrayIcon();
    void setTip(const QString& tip);
    void followWindow();

    Supervisor& m_engine;
    QMainWindow& m_window;
    QAction& m_cancel;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QAction* m_showHide;
    QString m_tip;
    QString m_pictureName;  // the picture last set on the window and the icon
    bool m_added = false;
    bool m_removed = false;
    bool m_inCallback = false;
    bool m_hiddenToTray = false;
};
