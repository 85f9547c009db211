// The control panel's main window.
#include "controlpanel/gui/main_window.h"

#include <cstring>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/about/program_info.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/folder_dialog.h"
#include "controlpanel/gui/instance_files.h"
#include "controlpanel/gui/update_window.h"

PanelWindow::PanelWindow(ControlPanel& panel, PanelUpdate& update, const QString& homeFolder, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_update(update), m_home(homeFolder)
{
    setWindowTitle(QStringLiteral("TK Control V") + releaseText());
    auto* layout = new QVBoxLayout(this);

    auto* homeRow = new QHBoxLayout;
    homeRow->addWidget(new QLabel(QStringLiteral("Home Folder:")));
    m_homeFolderBox = new QComboBox;
    m_homeFolderBox->addItem(homeFolder + QLatin1Char('/'));
    // A long folder name is cut in the box, not a reason for a wider window.
    m_homeFolderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_homeFolderBox->setMinimumContentsLength(24);
    homeRow->addWidget(m_homeFolderBox, 1);
    auto* addHome = new QPushButton(QStringLiteral("Add"));
    addHome->setEnabled(false);
    homeRow->addWidget(addHome);
    layout->addLayout(homeRow);

    m_instanceBox = new QComboBox;
    QFont bold = m_instanceBox->font();
    bold.setBold(true);
    m_instanceBox->setFont(bold);
    m_instanceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_instanceBox->setMinimumContentsLength(24);
    layout->addWidget(m_instanceBox);
    m_instanceScroll = new QScrollBar(Qt::Horizontal);
    layout->addWidget(m_instanceScroll);

    // Every listed instance at a glance; a click makes one current.
    m_instanceTable = new QTableWidget(0, 5);
    m_instanceTable->setHorizontalHeaderLabels({QStringLiteral("Instance"), QStringLiteral("State"), QStringLiteral("Server PID"),
                                               QStringLiteral("Port"), QStringLiteral("Command Line")});
    m_instanceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_instanceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_instanceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_instanceTable->verticalHeader()->hide();
    m_instanceTable->horizontalHeader()->setStretchLastSection(true);
    // The short columns as wide as what they hold; the command line takes the rest.
    for (int column = 0; column < 4; ++column)
        m_instanceTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_instanceTable->setMinimumHeight(m_instanceTable->fontMetrics().height() * 10);
    layout->addWidget(m_instanceTable, 2);
    auto* tableRow = new QHBoxLayout;
    m_watchNotice = new QLabel;
    m_watchNotice->setWordWrap(true);
    m_watchNotice->hide();
    tableRow->addWidget(m_watchNotice, 1);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"));
    tableRow->addWidget(m_refreshButton);
    layout->addLayout(tableRow);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Filters")), 0, 0);
    m_runningFilterBox = new QCheckBox;
    m_runningFilterChoice = new QComboBox;
    m_runningFilterChoice->addItems({QStringLiteral("Running"), QStringLiteral("Stopped")});
    m_enabledFilterBox = new QCheckBox;
    m_enabledFilterChoice = new QComboBox;
    m_enabledFilterChoice->addItems({QStringLiteral("Enabled"), QStringLiteral("Disabled")});
    filters->addWidget(m_runningFilterBox, 0, 1);
    filters->addWidget(m_runningFilterChoice, 0, 2);
    filters->addWidget(m_enabledFilterBox, 0, 3);
    filters->addWidget(m_enabledFilterChoice, 0, 4);
    m_multiSelectButton = new QPushButton(QStringLiteral("Multi-Select"));
    filters->addWidget(m_multiSelectButton, 0, 5);
    layout->addLayout(filters);

    auto* middle = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    m_startButton = new QPushButton(QStringLiteral("Start"));
    m_stopButton = new QPushButton(QStringLiteral("Stop"));
    m_disableButton = new QPushButton(QStringLiteral("Disable (Lockout)"));
    m_enableButton = new QPushButton(QStringLiteral("Enable"));
    m_settingsButton = new QPushButton(QStringLiteral("Config"));
    m_wwwConfigButton = new QPushButton(QStringLiteral("WWWConfig.cfg"));
    m_templateButton = new QPushButton(QStringLiteral("Template.html"));
    m_addInstanceButton = new QPushButton(QStringLiteral("Add"));
    auto* remove = new QPushButton(QStringLiteral("Delete (remove)"));
    remove->setEnabled(false);
    m_updateButton = new QPushButton(QStringLiteral("Update Tallowick"));
    for (QPushButton* b : {m_startButton, m_stopButton, m_disableButton, m_enableButton, m_settingsButton, m_wwwConfigButton, m_templateButton, m_addInstanceButton, remove, m_updateButton})
        buttons->addWidget(b);
    buttons->addStretch();
    middle->addLayout(buttons);

    // The list box lies over the frame: one of the two shows.
    m_instanceList = new QListWidget;
    m_instanceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_instanceList->hide();
    middle->addWidget(m_instanceList, 1);
    m_remoteAccessBox = new QGroupBox(QStringLiteral("wwwconfig.cfg"));
    auto* remoteAccess = new QGridLayout(m_remoteAccessBox);
    remoteAccess->addWidget(new QLabel(QStringLiteral("Port:")), 0, 0);
    m_remotePortField = new QLineEdit;
    m_remotePortField->setReadOnly(true);
    remoteAccess->addWidget(m_remotePortField, 0, 1);
    remoteAccess->addWidget(new QLabel(QStringLiteral("IP Address:")), 1, 0);
    m_remoteAddressField = new QLineEdit;
    m_remoteAddressField->setReadOnly(true);
    remoteAccess->addWidget(m_remoteAddressField, 1, 1);
    m_wwwConfigText = new QPlainTextEdit;
    m_wwwConfigText->setReadOnly(true);
    remoteAccess->addWidget(m_wwwConfigText, 2, 0, 1, 2);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setEnabled(false);
    remoteAccess->addWidget(save, 3, 1);
    middle->addWidget(m_remoteAccessBox, 1);
    layout->addLayout(middle, 1);

    // Named for whoever looks a control up (the tests do).
    const std::pair<QObject*, const char*> named[] = {
        {m_homeFolderBox, "homeFolderBox"},
        {m_instanceBox, "instanceBox"},
        {m_instanceScroll, "instanceScroll"},
        {m_instanceTable, "instanceTable"},
        {m_refreshButton, "refreshButton"},
        {m_watchNotice, "watchNotice"},
        {m_instanceList, "instanceList"},
        {m_multiSelectButton, "multiSelectButton"},
        {m_runningFilterBox, "runningFilterBox"},
        {m_runningFilterChoice, "runningFilterChoice"},
        {m_enabledFilterBox, "enabledFilterBox"},
        {m_enabledFilterChoice, "enabledFilterChoice"},
        {m_startButton, "startButton"},
        {m_stopButton, "stopButton"},
        {m_disableButton, "disableButton"},
        {m_enableButton, "enableButton"},
        {m_settingsButton, "settingsButton"},
        {m_wwwConfigButton, "wwwConfigButton"},
        {m_templateButton, "templateButton"},
        {m_addInstanceButton, "addInstanceButton"},
        {m_updateButton, "updateButton"},
        {m_remoteAccessBox, "remoteAccessBox"},
        {m_remotePortField, "remotePortField"},
        {m_remoteAddressField, "remoteAddressField"},
        {m_wwwConfigText, "wwwConfigText"},
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QLatin1String(name));

    connect(m_instanceBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { m_panel.choose(i); });
    connect(m_instanceScroll, &QScrollBar::valueChanged, this, [this](int v) { m_panel.scrollTo(v); });
    connect(m_instanceTable, &QTableWidget::cellClicked, this, [this](int row, int) { m_panel.choose(row); });
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { m_panel.refresh(); });
    // The update's wait looks at the running flags often; the rows say who is being handed over.
    const auto followUpdate = [this] {
        const PanelUpdate::Phase phase = m_update.phase();
        m_panel.setUpdating(phase == PanelUpdate::Phase::Closing || phase == PanelUpdate::Phase::TimedOut
                            || phase == PanelUpdate::Phase::Replacing);
    };
    // Queued: a status is set before the phase it belongs to.
    connect(&m_update, &PanelUpdate::statusChanged, this, followUpdate, Qt::QueuedConnection);
    connect(&m_update, &PanelUpdate::finished, this, followUpdate, Qt::QueuedConnection);
    connect(m_instanceList, &QListWidget::itemSelectionChanged, this, [this] {
        std::set<int> rows;
        for (const QModelIndex& index : m_instanceList->selectionModel()->selectedRows())
            rows.insert(index.row());
        m_panel.setSelection(rows);
    });
    connect(m_instanceList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_panel.chooseFocused(m_instanceList->row(item)); });
    connect(m_multiSelectButton, &QPushButton::clicked, this, [this] { m_panel.toggleMultiSelect(); });
    connect(m_runningFilterBox, &QCheckBox::toggled, this,
            [this](bool on) { m_panel.setRunningFilter(on, m_runningFilterChoice->currentIndex()); });
    connect(m_runningFilterChoice, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_panel.setRunningFilter(m_runningFilterBox->isChecked(), i); });
    connect(m_enabledFilterBox, &QCheckBox::toggled, this,
            [this](bool on) { m_panel.setEnabledFilter(on, m_enabledFilterChoice->currentIndex()); });
    connect(m_enabledFilterChoice, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_panel.setEnabledFilter(m_enabledFilterBox->isChecked(), i); });
    connect(m_startButton, &QPushButton::clicked, this, [this] { reportFailures("start", m_panel.startSelected()); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { reportFailures("stop", m_panel.stopSelected()); });
    connect(m_disableButton, &QPushButton::clicked, this, [this] { m_panel.disableSelected(); });
    connect(m_enableButton, &QPushButton::clicked, this, [this] { m_panel.enableSelected(); });
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        if (!m_panel.currentFolder().isEmpty())
            showSettingsFor(m_panel.currentFolder(), this);
    });
    connect(m_wwwConfigButton, &QPushButton::clicked, this, [this] { openInstanceFile(QStringLiteral("wwwconfig.cfg")); });
    connect(m_templateButton, &QPushButton::clicked, this, [this] { openInstanceFile(QStringLiteral("template.html")); });
    connect(m_addInstanceButton, &QPushButton::clicked, this, &PanelWindow::addInstance);
    connect(m_updateButton, &QPushButton::clicked, this, &PanelWindow::openUpdate);
    connect(&m_panel, &ControlPanel::changed, this, &PanelWindow::render);
    render();
}

void PanelWindow::render()
{
    const QSignalBlocker b1(m_instanceBox);
    const QSignalBlocker b2(m_instanceScroll);
    const QSignalBlocker b3(m_instanceList);
    if (m_instanceBox->count() != m_panel.listedFolders().size()
        || [&] {
               for (int i = 0; i < m_panel.listedFolders().size(); ++i)
                   if (m_instanceBox->itemText(i) != m_panel.listedFolders().at(i))
                       return true;
               return false;
           }()) {
        m_instanceBox->clear();
        m_instanceBox->addItems(m_panel.listedFolders());
        m_instanceList->clear();
        m_instanceList->addItems(m_panel.listedFolders());
    }
    m_instanceBox->setCurrentIndex(m_panel.currentPosition());
    renderTable();
    for (int i = 0; i < m_instanceList->count(); ++i)
        m_instanceList->item(i)->setSelected(m_panel.selection().count(i) > 0);
    m_instanceScroll->setMaximum(m_panel.scrollMax());
    m_instanceScroll->setValue(m_panel.scrollValue());
    m_instanceScroll->setEnabled(m_panel.scrollEnabled());

    const bool multi = m_panel.multiSelect();
    m_instanceList->setVisible(multi);
    m_remoteAccessBox->setVisible(!multi);
    m_instanceBox->setEnabled(!multi);
    m_templateButton->setEnabled(!multi);
    m_wwwConfigButton->setEnabled(!multi);
    m_settingsButton->setEnabled(!multi);
    m_runningFilterChoice->setEnabled(m_panel.runningFilter().on);
    m_enabledFilterChoice->setEnabled(m_panel.enabledFilter().on);

    const ControlPanel::Buttons& buttons = m_panel.buttons();
    m_startButton->setEnabled(buttons.start);
    m_stopButton->setEnabled(buttons.stop);
    m_disableButton->setEnabled(buttons.disable);
    m_disableButton->setText(buttons.disableCaption);
    m_enableButton->setEnabled(buttons.enable);
    m_remotePortField->setText(m_panel.wwwConfigView().port);
    m_remoteAddressField->setText(m_panel.wwwConfigView().ip);
    if (m_wwwConfigText->toPlainText() != m_panel.wwwConfigView().text)
        m_wwwConfigText->setPlainText(m_panel.wwwConfigView().text);
}

void PanelWindow::renderTable()
{
    const QSignalBlocker block(m_instanceTable);
    const std::vector<ControlPanel::Row>& rows = m_panel.rows();
    m_instanceTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ControlPanel::Row& row = rows[static_cast<size_t>(r)];
        const QString cells[] = {row.name, row.state, row.serverPid, row.port, row.commandLine};
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem* item = m_instanceTable->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_instanceTable->setItem(r, c, item);
            }
            if (item->text() != cells[c])
                item->setText(cells[c]);
        }
    }
    const int current = m_panel.currentPosition();
    if (current >= 0 && current < m_instanceTable->rowCount()) {
        if (m_instanceTable->currentRow() != current) {
            m_instanceTable->selectRow(current);
            m_instanceTable->scrollToItem(m_instanceTable->item(current, 0));
        }
    } else {
        m_instanceTable->clearSelection();
    }
    m_watchNotice->setText(m_panel.watchNotice());
    m_watchNotice->setVisible(!m_panel.watchNotice().isEmpty());
}

void PanelWindow::reportFailures(const char* what, const std::vector<ControlPanel::Failure>& failures)
{
    if (failures.empty())
        return;
    QStringList lines;
    for (const ControlPanel::Failure& f : failures)
        lines << QStringLiteral("Cannot %1 %2: %3")
                     .arg(QLatin1String(what), m_panel.table().entry(f.entry).folder, QString::fromLocal8Bit(std::strerror(f.err)));
    QMessageBox::warning(this, QStringLiteral("TK Control"), lines.join(QLatin1Char('\n')));
}

void PanelWindow::openInstanceFile(const QString& name)
{
    const QString folder = m_panel.currentFolder();
    if (folder.isEmpty())
        return;
    openInEditor(folder + QLatin1Char('/') + name, this);
}

void PanelWindow::addInstance()
{
    hide();
    auto* dialog = new FolderDialog(m_home, m_panel, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void PanelWindow::openUpdate()
{
    while (!m_update.newProgramPresent()) {
        if (QMessageBox::question(this, QStringLiteral("Upgrade Tallowick"), m_update.instructionText(),
                                  QMessageBox::Ok | QMessageBox::Cancel)
            != QMessageBox::Ok)
            return;
    }
    auto* window = new UpdateWindow(m_update, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    hide();
}
