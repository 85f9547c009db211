// The control panel's main window as state: the listing under the filters, the current
// instance, multi-select, the button states and the wwwconfig view. The window only renders it.
#pragma once

#include <set>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/wwwconfig_view.h"

class ControlPanel : public QObject {
    Q_OBJECT
public:
    ControlPanel(InstanceTable& table, QObject* parent = nullptr);

    InstanceTable& table() { return m_table; }

    /// A filter's box ticked, and its drop-down's position (Running/Stopped, Enabled/Disabled).
    struct Filter {
        bool on = false;
        int index = 0;
    };
    const Filter& runningFilter() const { return m_runningFilter; }
    const Filter& enabledFilter() const { return m_enabledFilter; }
    void setRunningFilter(bool on, int index);
    void setEnabledFilter(bool on, int index);

    /// Which of Start, Stop, Disable and Enable can be pressed, and Disable's caption.
    struct Buttons {
        bool start = false;
        bool stop = false;
        bool disable = false;
        bool enable = false;
        QString disableCaption = QStringLiteral("Disable (Lockout)");
    };
    const Buttons& buttons() const { return m_buttons; }

    /// The folders the drop-down list and the list box show (the same items).
    const QStringList& listedFolders() const { return m_listedFolders; }
    /// The drop-down's position; -1 when nothing is listed.
    int currentPosition() const { return m_current; }
    int scrollMax() const { return m_scrollMax; }
    int scrollValue() const { return m_scrollValue; }
    bool scrollEnabled() const { return m_scrollEnabled; }
    bool multiSelect() const { return m_multiSelect; }
    /// Positions selected in the list box.
    const std::set<int>& selection() const { return m_selection; }
    const WwwConfigView& wwwConfigView() const { return m_wwwConfigView; }

    /// Home folder entry 0, the table, the filters and the listing, as at start-up.
    void rescan();
    /// Start-up, after rescan and showing the window: every instance made current in turn, so
    /// the last one stays current; then the poll.
    void startUp();
    /// With /START: the first poll starts every stopped instance, then the program ends.
    void setStartAllAndExit(bool on) { m_startAllAndExit = on; }
    bool polling() const { return m_pollTimer.isActive(); }
    void stopPolling() { m_pollTimer.stop(); }

    /// Choosing a drop-down item (or setting its position): buttons, view, scroll bar.
    void choose(int position);
    void scrollTo(int value) { choose(value); }
    /// A click in the list box makes its focused item current.
    void chooseFocused(int position) { choose(position); }
    void setSelection(const std::set<int>& positions);
    void toggleMultiSelect();

    /// The entry the single-mode buttons act on; -1 when none.
    int currentEntry() const;
    /// The entries a button acts on: the selected ones in multi-select mode, else the current one.
    std::vector<int> targets() const;

    // Buttons; Start and Stop return the failures (entry, errno) they met, for the window to report.
    struct Failure {
        int entry;
        int err;
    };
    std::vector<Failure> startSelected();
    std::vector<Failure> stopSelected();
    void disableSelected();
    void enableSelected();

    /// Folder of the current instance without its closing "/"; empty when none.
    QString currentFolder() const;

    /// The 100 ms poll: every entry's running test, the button states, and with /START the
    /// start of every stopped instance followed by the end of the program.
    void pollInstances();

signals:
    void changed();
    void exitWanted();
    /// After every poll, for whoever follows the running flags (the update).
    void polled();

private:
    void applyFilters();
    void updateButtons();

    InstanceTable& m_table;
    Filter m_runningFilter;
    Filter m_enabledFilter;
    Buttons m_buttons;
    QStringList m_listedFolders;
    std::vector<int> m_rowToEntry;
    int m_current = -1;
    int m_scrollMax = 0;
    int m_scrollValue = 0;
    bool m_scrollEnabled = false;
    bool m_multiSelect = false;
    std::set<int> m_selection;
    WwwConfigView m_wwwConfigView;
    QTimer m_pollTimer;
    bool m_startAllAndExit = false;
    bool m_inPoll = false;
};
