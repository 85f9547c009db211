// Other programs' windows.
#pragma once

#include <vector>

#include <QString>

using WindowId = quint32;

struct TopLevelWindow {
    WindowId id = 0;
    qint64 pid = 0;     // owner process, 0 when unknown
    QString title;
    QString className;
    bool dialog = false;
    WindowId parent = 0;  // the window a dialog belongs to
};

class Desktop {
public:
    virtual ~Desktop() = default;
    /// Top-level windows, topmost first. Empty without a display.
    virtual std::vector<TopLevelWindow> windows() = 0;
    /// Asks the window to close (WM_DELETE_WINDOW); false when it could not be sent.
    virtual bool closeWindow(WindowId id) = 0;
};

/// No display: there are no windows to act on.
class NoDesktop : public Desktop {
public:
    std::vector<TopLevelWindow> windows() override { return {}; }
    bool closeWindow(WindowId) override { return false; }
};
