// What the desktop view (main window and tray) is told by the engine.
#pragma once

#include <QObject>

#include "platform/beat_timer.h"

struct EngineContext;

class DesktopLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kTrayRefreshMs = 2000;

    explicit DesktopLink(const EngineContext& context, QObject* parent = nullptr);

    /// Without a window nothing draws the tray icon, and its timer would only wake the program.
    void setWindowless() { m_windowless = true; }
    void startTrayRefresh();
    void stopTrayRefresh() { m_trayTimer.stop(); }
    /// Asks the view to redraw the tray icon.
    void refreshTray() { emit trayIconWanted(true); }
    BeatTimer& trayTimer() { return m_trayTimer; }
    /// Menu "Update Tallowick": the control panel does the update.
    void explainSelfUpdate();

signals:
    /// show.cmd: bring the main window back.
    void showWindowWanted();
    /// The view adds, refreshes or removes the tray icon and closes its dialogs.
    void trayIconWanted(bool present);
    void closeDialogsWanted();

private:
    const EngineContext& m_context;
    BeatTimer m_trayTimer;
    bool m_windowless = false;
};
