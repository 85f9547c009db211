// The control panel's main window as state.
#include "controlpanel/core/control_panel.h"

#include <QScopedValueRollback>

ControlPanel::ControlPanel(InstanceTable& table, QObject* parent) : QObject(parent), m_table(table)
{
    m_pollTimer.setInterval(100);
    connect(&m_pollTimer, &QTimer::timeout, this, &ControlPanel::pollInstances);
}

void ControlPanel::setRunningFilter(bool on, int index)
{
    m_runningFilter = {on, index};
    applyFilters();
}

void ControlPanel::setEnabledFilter(bool on, int index)
{
    m_enabledFilter = {on, index};
    applyFilters();
}

void ControlPanel::rescan()
{
    m_table.scanFolders();
    m_table.readInstances();
    applyFilters();
}

void ControlPanel::applyFilters()
{
    m_listedFolders.clear();
    m_rowToEntry.clear();
    m_selection.clear();
    m_current = -1;
    int n = 0;
    for (int j = 0; j < m_table.count(); ++j) {
        const InstanceEntry& e = m_table.entry(j);
        if (m_runningFilter.on && (m_runningFilter.index == 0 ? !e.running : e.running))
            continue;
        if (m_enabledFilter.on && (m_enabledFilter.index == 0 ? e.disabled : !e.disabled))
            continue;
        m_listedFolders << e.folder;
        m_current = 0;
        m_rowToEntry.push_back(j);
        m_scrollMax = n;
        ++n;
    }
    if (m_current < 0) {
        m_scrollEnabled = false;
    } else {
        m_scrollValue = m_current;
        m_scrollEnabled = !m_multiSelect;
        choose(m_current);
    }
    updateButtons();
    emit changed();
}

void ControlPanel::updateButtons()
{
    if (m_selection.size() >= 2) {
        m_buttons.start = m_buttons.stop = m_buttons.disable = m_buttons.enable = true;
    } else if (m_current < 0) {
        m_buttons.start = m_buttons.stop = false;
    } else {
        const int j = m_rowToEntry[m_current];
        m_buttons.start = !m_table.entry(j).running;
        m_buttons.stop = m_table.entry(j).running;
        // The current entry's flag follows its folder.
        if (m_table.refreshDisabled(j)) {
            m_buttons.disable = false;
            m_buttons.enable = true;
        } else {
            m_buttons.disable = true;
            m_buttons.disableCaption = QStringLiteral("Disable (suspend)");
            m_buttons.enable = false;
        }
    }
    emit changed();
}

void ControlPanel::startUp()
{
    for (int i = 0; i < static_cast<int>(m_listedFolders.size()); ++i)
        choose(i);
    m_pollTimer.start();
}

void ControlPanel::choose(int position)
{
    if (position < 0 || position >= static_cast<int>(m_listedFolders.size()))
        return;
    m_current = position;
    updateButtons();
    m_wwwConfigView = readWwwConfigView(m_table.entry(m_rowToEntry[position]).folder.chopped(1));
    m_scrollValue = position;
    emit changed();
}

void ControlPanel::setSelection(const std::set<int>& positions)
{
    m_selection = positions;
    updateButtons();
}

void ControlPanel::toggleMultiSelect()
{
    m_multiSelect = !m_multiSelect;
    if (!m_multiSelect)
        m_selection.clear();
    m_scrollEnabled = !m_multiSelect && m_current >= 0;
    updateButtons();
}

int ControlPanel::currentEntry() const
{
    return m_current >= 0 && m_current < static_cast<int>(m_rowToEntry.size()) ? m_rowToEntry[m_current] : -1;
}

std::vector<int> ControlPanel::targets() const
{
    std::vector<int> found;
    if (m_multiSelect) {
        for (const int position : m_selection)
            if (position >= 0 && position < static_cast<int>(m_rowToEntry.size()))
                found.push_back(m_rowToEntry[position]);
    } else if (currentEntry() >= 0) {
        found.push_back(currentEntry());
    }
    return found;
}

std::vector<ControlPanel::Failure> ControlPanel::startSelected()
{
    std::vector<Failure> failures;
    for (const int j : targets()) {
        // Single mode starts whatever the running flag says (the button is off while it runs).
        if (m_multiSelect && m_table.entry(j).running)
            continue;
        if (const int err = m_table.startSupervisor(j))
            failures.push_back({j, err});
    }
    return failures;
}

std::vector<ControlPanel::Failure> ControlPanel::stopSelected()
{
    std::vector<Failure> failures;
    for (const int j : targets()) {
        if (m_multiSelect && !m_table.entry(j).running)
            continue;
        if (const int err = m_table.shutDownSupervisor(j))
            failures.push_back({j, err});
    }
    return failures;
}

void ControlPanel::disableSelected()
{
    for (const int j : targets())
        m_table.disableInstance(j);
    updateButtons();
}

void ControlPanel::enableSelected()
{
    for (const int j : targets())
        m_table.enableInstance(j);
    updateButtons();
}

QString ControlPanel::currentFolder() const
{
    const int j = currentEntry();
    return j >= 0 ? m_table.entry(j).folder.chopped(1) : QString();
}

void ControlPanel::pollInstances()
{
    // The PID file's retries wait with events running: a poll inside a poll would read it twice.
    if (m_inPoll)
        return;
    const QScopedValueRollback<bool> polling(m_inPoll, true);
    for (int i = 0; i < m_table.count(); ++i) {
        m_table.refreshRunning(i);
        if (m_startAllAndExit && i < m_table.count() && !m_table.entry(i).running)
            m_table.startSupervisor(i);
    }
    updateButtons();
    emit polled();
    if (m_startAllAndExit) {
        m_pollTimer.stop();
        emit exitWanted();
    }
}
