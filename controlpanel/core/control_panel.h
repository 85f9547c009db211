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

    // Filters: box ticked, and the drop-down's position (Running/Stopped, Enabled/Disabled).
    bool runningFilterOn = false;
    int runningFilterIndex = 0;
    bool enabledFilterOn = false;
    int enabledFilterIndex = 0;
    void setRunningFilter(bool on, int index);
    void setEnabledFilter(bool on, int index);

    // The drop-down list and the list box (the same items), and what each position shows.
    QStringList items;
    std::vector<int> listingMap;
    int current = -1;  // the drop-down's position; -1 when nothing is listed
    int scrollMax = 0;
    int scrollValue = 0;
    bool scrollEnabled = false;

    bool multiSelect = false;
    std::set<int> selected;  // positions selected in the list box

    // Button states.
    bool startEnabled = false;
    bool stopEnabled = false;
    bool disableEnabled = false;
    bool enableEnabled = false;
    QString disableCaption = QStringLiteral("Disable (Lockout)");

    WwwConfigView wwwView;

    /// Home folder entry 0, the table, the filters and the listing, as at start-up.
    void RefreshListings();
    void UpdateListing();
    void UpdateStatus();
    /// Start-up, after RefreshListings and showing the window: every instance made current in
    /// turn, so the last one stays current; then the timer.
    void startUp();

    /// Choosing a drop-down item (or setting its position): status, view, scroll bar.
    void choose(int position);
    void scrollTo(int value) { choose(value); }
    /// A click in the list box makes its focused item current.
    void listClicked(int position) { choose(position); }
    void setSelection(const std::set<int>& positions);
    void toggleMultiSelect();

    /// The entry the single-mode buttons act on; -1 when none.
    int currentEntry() const;
    /// The entries a button acts on: the selected ones in multi-select mode, else the current one.
    std::vector<int> targets() const;

    // Buttons; each returns the failures (entry, errno) it met, for the window to report.
    struct Failure {
        int entry;
        int err;
    };
    std::vector<Failure> cmdStart_Click();
    std::vector<Failure> cmdStop_Click();
    std::vector<Failure> CmdDisable_Click();
    std::vector<Failure> cmdEnable_Click();

    /// Folder of the current instance without its closing "/"; empty when none.
    QString currentFolder() const;

    /// The 100 ms timer's work: every entry's running test, the button states, and with /START
    /// the start of every stopped instance followed by the end of the program.
    void checkControlFiles();
    QTimer controlFileTimer;
    bool startAllAndExit = false;

signals:
    void changed();
    void exitWanted();
    /// After every tick, for whoever follows the running flags (the update).
    void ticked();

private:
    InstanceTable& m_table;
    bool m_inTick = false;
};
