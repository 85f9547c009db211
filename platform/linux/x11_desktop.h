// Other programs' windows on an X11 display, over a connection of our own.
#pragma once

#include <memory>

#include <QString>

#include "platform/desktop.h"

class X11Desktop : public Desktop {
public:
    /// Connects to `display` (empty: $DISPLAY). When it cannot be reached the desktop has no
    /// windows and every request fails.
    explicit X11Desktop(const QString& display = QString());
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    /// The desktop of `display`, or a NoDesktop when no display can be reached.
    static std::unique_ptr<Desktop> open(const QString& display = QString());
    /// False without a display, or once the connection to it is lost.
    bool connected() const;

    /// How long any call waits for the display server; a ping waits its own time-out instead.
    static constexpr int kCallBudgetMs = 1000;

    std::vector<TopLevelWindow> windows() override;
    bool closeWindow(WindowId id) override;
    bool quitWindow(WindowId id) override;
    bool destroyWindow(WindowId id, qint64 ownerPid) override;
    bool killClient(WindowId id, qint64 ownerPid) override;
    PingResult ping(WindowId id, int timeoutMs) override;
    bool showWindow(WindowId id, ShowMode mode) override;
    bool activate(WindowId id) override;
    bool demandAttention(WindowId id) override;
    bool sendKey(WindowId id, char letter) override;

private:
    struct Link;

    bool begin(int budgetMs);
    bool isOwnedClient(WindowId id, qint64 ownerPid);

    std::unique_ptr<Link> m_x;
    quint32 m_lastToken = 0;
};
