// The control panel's main window as state: the listing under the filters, sorted by name, with
// each instance's state; the current instance, multi-select, the button states and the wwwconfig
// view. It follows the folders as they change. The window only renders it.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "controlpanel/core/instance_facts.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/panel_watch.h"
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

    /// The folders the drop-down list and the list box show (the same items), sorted by name.
    const QStringList& listedFolders() const { return m_listedFolders; }
    /// One row of the table per listed folder, in the same order.
    struct Row {
        QString name;
        QString state;  // "Running", "Stopped", "Disabled" or "Updating"
        QString serverPid;  // "-" where unknown
        QString port;
        QString commandLine;
    };
    const std::vector<Row>& rows() const { return m_rows; }
    /// The drop-down's position; -1 when nothing is listed.
    int currentPosition() const { return m_current; }
    int scrollMax() const { return m_scrollMax; }
    int scrollValue() const { return m_scrollValue; }
    bool scrollEnabled() const { return m_scrollEnabled; }
    bool multiSelect() const { return m_multiSelect; }
    /// Positions selected in the list box.
    const std::set<int>& selection() const { return m_selection; }
    const WwwConfigView& wwwConfigView() const { return m_wwwConfigView; }

    /// Home folder entry 0, the table, the filters and the listing; the current instance stays
    /// current where it is still listed.
    void rescan();
    /// The Refresh button: the folders scanned again and every instance looked at afresh.
    void refresh();
    /// Makes the instance in `folder` (ending in "/") current, clearing the filters that hide it.
    void makeCurrent(const QString& folder);
    /// Start-up, after rescan and showing the window: every instance made current in turn, so
    /// the last one stays current; then the panel follows the folders' changes.
    void startUp();
    /// With /START: the first poll starts every stopped instance, then the program ends.
    void setStartAllAndExit(bool on) { m_startAllAndExit = on; }
    bool polling() const { return m_pollTimer.isActive() || m_watch.active(); }
    void stopPolling();
    /// While an update runs, the running flags are polled every 100 ms for it, and the
    /// instances that were running when it began and are not now show "Updating".
    void setUpdating(bool on);
    /// Why changes may show late (the folders are polled instead of watched); empty when not.
    const QString& watchNotice() const { return m_watch.notice(); }
    PanelWatch& watch() { return m_watch; }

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

    /// A poll: every entry's running test, the button states, and with /START the start of
    /// every stopped instance followed by the end of the program.
    void pollInstances();

signals:
    void changed();
    void exitWanted();
    /// After every poll, for whoever follows the running flags (the update).
    void polled();

private:
    void applyFilters();
    void updateButtons();
    void readFacts(int entry);
    void buildRows();
    QString stateOf(int entry) const;
    /// After entries were looked at: the rows, the filters when a state moved, the watches.
    void afterRefresh();
    void refreshEntry(int entry);
    void onFolderChanged(const QString& folder);
    void onProcessEnded(qint64 pid);
    void followProcesses();
    /// Every entry's (running, disabled), to tell whether a filter's listing is out of date.
    std::vector<std::pair<bool, bool>> states() const;

    InstanceTable& m_table;
    Filter m_runningFilter;
    Filter m_enabledFilter;
    Buttons m_buttons;
    QStringList m_listedFolders;
    std::vector<Row> m_rows;
    std::vector<int> m_rowToEntry;
    struct Facts {
        InstanceFacts files;
        qint64 serverPid = 0;
    };
    std::vector<Facts> m_facts;  // per entry, read when its folder changes
    std::vector<std::pair<bool, bool>> m_listedStates;  // per entry, as the listing was built
    std::map<QString, qint64> m_lastSupervisor;  // folder: the pid that made it run
    std::set<QString> m_updatingFolders;
    int m_current = -1;
    int m_scrollMax = 0;
    int m_scrollValue = 0;
    bool m_scrollEnabled = false;
    bool m_multiSelect = false;
    std::set<int> m_selection;
    WwwConfigView m_wwwConfigView;
    QTimer m_pollTimer;
    QTimer m_rescanSoon;
    QTimer m_holderCheck;  // running without a known pid: looked at every second
    PanelWatch m_watch;
    bool m_updating = false;
    bool m_startAllAndExit = false;
    bool m_inPoll = false;
};
