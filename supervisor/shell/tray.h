// The tray icon: running or stopped (or the disabled pictures), a tip naming the instance,
// double click to restore the window, right click for the main menu, hide-to-tray on minimise.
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
/// "TrayRunning", "TrayStopped", "TrayDisabledRunning" or "TrayDisabledStopped", drawn.
QIcon trayPicture(const QString& name);

class Tray : public QObject {
    Q_OBJECT
public:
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

private:
    void addTrayIcon();
    void setTip(const QString& tip);
    void restoreWindow();

    Supervisor& m_engine;
    QMainWindow& m_window;
    QAction& m_cancel;
    QSystemTrayIcon* m_icon;
    QString m_tip;
    QString m_pictureName;  // the picture last set on the window and the icon
    bool m_added = false;
    bool m_removed = false;
    bool m_inCallback = false;
};
