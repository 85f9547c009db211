// The control panel's main window as state.
#include "controlpanel/core/control_panel.h"

#include <algorithm>
#include <numeric>

#include <QScopedValueRollback>

namespace {

constexpr int kUpdatePollMs = 100;
// Folder events come in bursts (a folder made, then its files): one rescan for the burst.
constexpr int kRescanDelayMs = 50;

}  // namespace

ControlPanel::ControlPanel(InstanceTable& table, QObject* parent) : QObject(parent), m_table(table)
{
    m_pollTimer.setInterval(kUpdatePollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &ControlPanel::pollInstances);
    m_rescanSoon.setSingleShot(true);
    m_rescanSoon.setInterval(kRescanDelayMs);
    connect(&m_rescanSoon, &QTimer::timeout, this, &ControlPanel::rescan);
    m_holderCheck.setInterval(PanelWatch::kSlowPollMs);
    connect(&m_holderCheck, &QTimer::timeout, this, [this] {
        if (m_inPoll)
            return;
        {
            const QScopedValueRollback<bool> polling(m_inPoll, true);
            for (int j = 0; j < m_table.count(); ++j)
                if (m_table.entry(j).running && !m_lastSupervisor.count(m_table.entry(j).folder))
                    refreshEntry(j);
        }
        afterRefresh();
    });
    connect(&m_watch, &PanelWatch::homeChanged, &m_rescanSoon, qOverload<>(&QTimer::start));
    connect(&m_watch, &PanelWatch::folderChanged, this, &ControlPanel::onFolderChanged);
    connect(&m_watch, &PanelWatch::processEnded, this, &ControlPanel::onProcessEnded);
    // Watches ran out: what they would have told is looked for every second instead.
    connect(&m_watch, &PanelWatch::pollWanted, this, &ControlPanel::rescan);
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
    if (m_inPoll) {
        m_rescanSoon.start();  // the PID file's retries wait with events running
        return;
    }
    {
        const QScopedValueRollback<bool> polling(m_inPoll, true);
        m_table.scanFolders();
        m_table.readInstances();
        m_facts.assign(static_cast<size_t>(m_table.count()), {});
        for (int j = 0; j < m_table.count(); ++j) {
            m_table.refreshRunning(j);
            readFacts(j);
        }
    }
    applyFilters();
    if (m_watch.active()) {
        m_watch.watchFolders(m_table.homeFolders());
        followProcesses();
    }
}

void ControlPanel::refresh()
{
    rescan();
    pollInstances();
}

void ControlPanel::makeCurrent(const QString& folder)
{
    const auto listed = [&] { return static_cast<int>(m_listedFolders.indexOf(folder)); };
    if (listed() < 0 && (m_runningFilter.on || m_enabledFilter.on)) {
        m_runningFilter.on = false;
        m_enabledFilter.on = false;
        applyFilters();
    }
    if (listed() >= 0)
        choose(listed());
}

void ControlPanel::readFacts(int entry)
{
    if (entry >= static_cast<int>(m_facts.size()))
        return;
    Facts& f = m_facts[static_cast<size_t>(entry)];
    f.files = readInstanceFacts(m_table.entry(entry).folder.chopped(1));
    f.serverPid = m_table.entry(entry).running ? m_table.serverPid(entry) : 0;
}

std::vector<std::pair<bool, bool>> ControlPanel::states() const
{
    std::vector<std::pair<bool, bool>> s;
    for (int j = 0; j < m_table.count(); ++j)
        s.emplace_back(m_table.entry(j).running, m_table.entry(j).disabled);
    return s;
}

void ControlPanel::applyFilters()
{
    const QString current = m_current >= 0 && m_current < m_listedFolders.size() ? m_listedFolders.at(m_current) : QString();
    QStringList selected;
    for (const int position : m_selection)
        if (position >= 0 && position < m_listedFolders.size())
            selected << m_listedFolders.at(position);
    m_listedFolders.clear();
    m_rowToEntry.clear();
    m_selection.clear();
    m_current = -1;
    m_listedStates = states();
    std::vector<int> order(static_cast<size_t>(m_table.count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const QString na = m_table.name(a);
        const QString nb = m_table.name(b);
        return na != nb ? nameBefore(na, nb) : m_table.entry(a).folder < m_table.entry(b).folder;
    });
    int n = 0;
    for (const int j : order) {
        const InstanceEntry& e = m_table.entry(j);
        if (m_runningFilter.on && (m_runningFilter.index == 0 ? !e.running : e.running))
            continue;
        if (m_enabledFilter.on && (m_enabledFilter.index == 0 ? e.disabled : !e.disabled))
            continue;
        if (selected.contains(e.folder))
            m_selection.insert(n);
        m_listedFolders << e.folder;
        m_rowToEntry.push_back(j);
        m_scrollMax = n;
        ++n;
    }
    if (!m_listedFolders.isEmpty())
        m_current = std::max(0, static_cast<int>(m_listedFolders.indexOf(current)));
    buildRows();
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

QString ControlPanel::stateOf(int entry) const
{
    const InstanceEntry& e = m_table.entry(entry);
    if (!e.running && m_updatingFolders.count(e.folder))
        return QStringLiteral("Updating");
    if (e.disabled)
        return QStringLiteral("Disabled");
    return e.running ? QStringLiteral("Running") : QStringLiteral("Stopped");
}

void ControlPanel::buildRows()
{
    m_rows.clear();
    for (const int j : m_rowToEntry) {
        Row row;
        row.name = m_table.name(j);
        row.state = stateOf(j);
        row.serverPid = QStringLiteral("-");
        if (j < static_cast<int>(m_facts.size())) {
            const Facts& f = m_facts[static_cast<size_t>(j)];
            if (m_table.entry(j).running && f.serverPid > 0)
                row.serverPid = QString::number(f.serverPid);
            row.port = f.files.port;
            row.commandLine = f.files.commandLine;
        }
        m_rows.push_back(row);
    }
}

void ControlPanel::afterRefresh()
{
    const bool filtered = m_runningFilter.on || m_enabledFilter.on;
    if (filtered && states() != m_listedStates) {
        applyFilters();
    } else {
        m_listedStates = states();
        buildRows();
        updateButtons();
    }
    followProcesses();
    emit polled();
    emit changed();
}

void ControlPanel::followProcesses()
{
    if (!m_watch.active())
        return;
    std::set<qint64> pids;
    bool unknown = false;
    for (int j = 0; j < m_table.count(); ++j) {
        const InstanceEntry& e = m_table.entry(j);
        if (!e.running) {
            m_lastSupervisor.erase(e.folder);
            continue;
        }
        if (e.supervisorPid && *e.supervisorPid > 0)
            m_lastSupervisor[e.folder] = *e.supervisorPid;
        if (const auto it = m_lastSupervisor.find(e.folder); it != m_lastSupervisor.end())
            pids.insert(it->second);
        else
            unknown = true;
    }
    m_watch.watchProcesses(pids);
    if (unknown && !m_holderCheck.isActive())
        m_holderCheck.start();
    else if (!unknown)
        m_holderCheck.stop();
}

void ControlPanel::refreshEntry(int entry)
{
    m_table.refreshRunning(entry);
    if (entry >= m_table.count())
        return;
    m_table.refreshDisabled(entry);
    readFacts(entry);
}

void ControlPanel::onFolderChanged(const QString& folder)
{
    if (m_inPoll) {
        m_rescanSoon.start();
        return;
    }
    const QScopedValueRollback<bool> polling(m_inPoll, true);
    for (int j = 0; j < m_table.count(); ++j) {
        if (m_table.entry(j).folder == folder) {
            refreshEntry(j);
            afterRefresh();
            return;
        }
    }
    // Not an instance the table knows (yet): its files may make it one.
    m_rescanSoon.start();
}

void ControlPanel::onProcessEnded(qint64 pid)
{
    if (m_inPoll) {
        m_rescanSoon.start();
        return;
    }
    const QScopedValueRollback<bool> polling(m_inPoll, true);
    for (int j = 0; j < m_table.count(); ++j) {
        const auto it = m_lastSupervisor.find(m_table.entry(j).folder);
        if (it != m_lastSupervisor.end() && it->second == pid)
            refreshEntry(j);
    }
    afterRefresh();
}

void ControlPanel::stopPolling()
{
    m_pollTimer.stop();
    m_holderCheck.stop();
    m_rescanSoon.stop();
    m_watch.stop();
}

void ControlPanel::setUpdating(bool on)
{
    if (on == m_updating)
        return;
    m_updating = on;
    m_updatingFolders.clear();
    if (on) {
        for (int j = 0; j < m_table.count(); ++j)
            if (m_table.entry(j).running)
                m_updatingFolders.insert(m_table.entry(j).folder);
        m_pollTimer.start();
    } else {
        m_pollTimer.stop();
        if (m_watch.active())
            refresh();
    }
    buildRows();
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
    if (m_startAllAndExit) {
        m_pollTimer.start();
        return;
    }
    m_watch.watchFolders(m_table.homeFolders());
    followProcesses();
    emit changed();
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
    afterRefresh();
}

void ControlPanel::enableSelected()
{
    for (const int j : targets())
        m_table.enableInstance(j);
    afterRefresh();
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
    {
        const QScopedValueRollback<bool> polling(m_inPoll, true);
        for (int i = 0; i < m_table.count(); ++i) {
            m_table.refreshRunning(i);
            if (m_startAllAndExit && i < m_table.count() && !m_table.entry(i).running)
                m_table.startSupervisor(i);
        }
    }
    afterRefresh();
    if (m_startAllAndExit) {
        m_pollTimer.stop();
        emit exitWanted();
    }
}
