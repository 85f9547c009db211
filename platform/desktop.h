// Other programs' windows.
#pragma once

#include <vector>

#include <QString>

using WindowId = quint32;

struct TopLevelWindow {
    WindowId id = 0;
    qint64 pid = 0;       // owner process, 0 when unknown
    QString title;
    QString className;
    bool dialog = false;  // a dialog window (standard dialog class)
    WindowId parent = 0;  // the window a dialog belongs to, 0 when none
    qint64 parentPid = 0; // owner of the parent window
};

enum class PingResult { Answered, NoAnswer, NotSupported };
enum class ShowMode { Normal, Minimized, Hidden };

class Desktop {
public:
    virtual ~Desktop() = default;
    /// Top-level windows, topmost first. Empty without a display.
    virtual std::vector<TopLevelWindow> windows() = 0;
    /// Asks the window to close; false when it could not be sent.
    virtual bool closeWindow(WindowId id) = 0;
    /// Asks the window's program to quit. Where the system has no quit message this is a close.
    virtual bool quitWindow(WindowId id) = 0;
    /// Destroys the window, only when it is a client window owned by `ownerPid`.
    virtual bool destroyWindow(WindowId id, qint64 ownerPid) = 0;
    /// Disconnects the program that owns the window, only when it is owned by `ownerPid`.
    virtual bool killClient(WindowId id, qint64 ownerPid) = 0;
    /// Whether the window's program answers within `timeoutMs`; windows that cannot be asked
    /// give NotSupported and never count as frozen.
    virtual PingResult ping(WindowId id, int timeoutMs) = 0;
    virtual bool showWindow(WindowId id, ShowMode mode) = 0;
    /// Brings the window to the front and gives it the focus.
    virtual bool activate(WindowId id) = 0;
    virtual bool demandAttention(WindowId id) = 0;
    /// Presses and releases the key of a letter in the window.
    virtual bool sendKey(WindowId id, char letter) = 0;
};

/// No display: there are no windows to act on.
class NoDesktop : public Desktop {
public:
    std::vector<TopLevelWindow> windows() override { return {}; }
    bool closeWindow(WindowId) override { return false; }
    bool quitWindow(WindowId) override { return false; }
    bool destroyWindow(WindowId, qint64) override { return false; }
    bool killClient(WindowId, qint64) override { return false; }
    PingResult ping(WindowId, int) override { return PingResult::NotSupported; }
    bool showWindow(WindowId, ShowMode) override { return false; }
    bool activate(WindowId) override { return false; }
    bool demandAttention(WindowId) override { return false; }
    bool sendKey(WindowId, char) override { return false; }
};
