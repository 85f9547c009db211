// The control panel's main window as state.
#include "controlpanel/core/control_panel.h"

#include <QScopedValueRollback>

ControlPanel::ControlPanel(InstanceTable& table, QObject* parent) : QObject(parent), m_table(table)
{
    controlFileTimer.setInterval(100);
    connect(&controlFileTimer, &QTimer::timeout, this, &ControlPanel::checkControlFiles);
}

void ControlPanel::setRunningFilter(bool on, int index)
{
    runningFilterOn = on;
    runningFilterIndex = index;
    UpdateListing();
}

void ControlPanel::setEnabledFilter(bool on, int index)
{
    enabledFilterOn = on;
    enabledFilterIndex = index;
    UpdateListing();
}

void ControlPanel::RefreshListings()
{
    m_table.FindConfigFolders();
    m_table.LoadTallowicks();
    UpdateListing();
}

void ControlPanel::UpdateListing()
{
    items.clear();
    listingMap.clear();
    selected.clear();
    current = -1;
    int n = 0;
    for (int j = 0; j < static_cast<int>(m_table.entries.size()); ++j) {
        const InstanceEntry& e = m_table.entries[j];
        if (runningFilterOn && (runningFilterIndex == 0 ? e.Running == 0 : e.Running == 1))
            continue;
        if (enabledFilterOn && (enabledFilterIndex == 0 ? e.Disabled == 1 : e.Disabled == 0))
            continue;
        items << e.Folder;
        current = 0;
        listingMap.push_back(j);
        scrollMax = n;
        ++n;
    }
    if (current < 0) {
        scrollEnabled = false;
    } else {
        scrollValue = current;
        scrollEnabled = !multiSelect;
        choose(current);
    }
    UpdateStatus();
    emit changed();
}

void ControlPanel::UpdateStatus()
{
    if (selected.size() >= 2) {
        startEnabled = stopEnabled = disableEnabled = enableEnabled = true;
    } else if (current < 0) {
        startEnabled = stopEnabled = false;
    } else {
        InstanceEntry& e = m_table.entries[listingMap[current]];
        startEnabled = e.Running != 1;
        stopEnabled = e.Running == 1;
        if (m_table.disableFileExists(listingMap[current])) {
            disableEnabled = false;
            enableEnabled = true;
            e.Disabled = 1;
        } else {
            disableEnabled = true;
            disableCaption = QStringLiteral("Disable (suspend)");
            enableEnabled = false;
            e.Disabled = 0;
        }
    }
    emit changed();
}

void ControlPanel::startUp()
{
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        choose(i);
    controlFileTimer.start();
}

void ControlPanel::choose(int position)
{
    if (position < 0 || position >= static_cast<int>(items.size()))
        return;
    current = position;
    UpdateStatus();
    wwwView = DisplayWWWConfig(m_table.entries[listingMap[position]].Folder.chopped(1));
    scrollValue = position;
    emit changed();
}

void ControlPanel::setSelection(const std::set<int>& positions)
{
    selected = positions;
    UpdateStatus();
}

void ControlPanel::toggleMultiSelect()
{
    multiSelect = !multiSelect;
    if (!multiSelect)
        selected.clear();
    scrollEnabled = !multiSelect && current >= 0;
    UpdateStatus();
}

int ControlPanel::currentEntry() const
{
    return current >= 0 && current < static_cast<int>(listingMap.size()) ? listingMap[current] : -1;
}

std::vector<int> ControlPanel::targets() const
{
    std::vector<int> found;
    if (multiSelect) {
        for (const int position : selected)
            if (position >= 0 && position < static_cast<int>(listingMap.size()))
                found.push_back(listingMap[position]);
    } else if (currentEntry() >= 0) {
        found.push_back(currentEntry());
    }
    return found;
}

std::vector<ControlPanel::Failure> ControlPanel::cmdStart_Click()
{
    std::vector<Failure> failures;
    for (const int j : targets()) {
        // Single mode starts whatever Running says (the button is off while it runs).
        if (multiSelect && m_table.entries[j].Running != 0)
            continue;
        if (const int err = m_table.StartTallowick(j))
            failures.push_back({j, err});
    }
    return failures;
}

std::vector<ControlPanel::Failure> ControlPanel::cmdStop_Click()
{
    std::vector<Failure> failures;
    for (const int j : targets()) {
        if (multiSelect && m_table.entries[j].Running != 1)
            continue;
        if (const int err = m_table.StopTallowick(j))
            failures.push_back({j, err});
    }
    return failures;
}

std::vector<ControlPanel::Failure> ControlPanel::CmdDisable_Click()
{
    for (const int j : targets())
        m_table.DisableTallowick(j);
    UpdateStatus();
    return {};
}

std::vector<ControlPanel::Failure> ControlPanel::cmdEnable_Click()
{
    for (const int j : targets())
        m_table.EnableTallowick(j);
    UpdateStatus();
    return {};
}

QString ControlPanel::currentFolder() const
{
    const int j = currentEntry();
    return j >= 0 ? m_table.entries[j].Folder.chopped(1) : QString();
}

void ControlPanel::checkControlFiles()
{
    // The PID file's retries wait with events running: a tick inside a tick would read it twice.
    if (m_inTick)
        return;
    const QScopedValueRollback<bool> ticking(m_inTick, true);
    for (int i = 0; i < static_cast<int>(m_table.entries.size()); ++i) {
        m_table.refreshRunning(i);
        if (startAllAndExit && i < static_cast<int>(m_table.entries.size()) && m_table.entries[i].Running == 0)
            m_table.StartTallowick(i);
    }
    UpdateStatus();
    emit ticked();
    if (startAllAndExit) {
        controlFileTimer.stop();
        emit exitWanted();
    }
}
