// The control panel's main window.
#include "controlpanel/gui/main_window.h"

#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/folder_dialog.h"
#include "controlpanel/gui/instance_files.h"
#include "controlpanel/gui/update_window.h"

namespace {

std::vector<std::pair<int, int>> pairs(const std::vector<ControlPanel::Failure>& failures)
{
    std::vector<std::pair<int, int>> out;
    for (const ControlPanel::Failure& f : failures)
        out.emplace_back(f.entry, f.err);
    return out;
}

}  // namespace

PanelWindow::PanelWindow(ControlPanel& panel, PanelUpdate& update, const QString& homeFolder, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_update(update), m_home(homeFolder)
{
    setWindowTitle(QStringLiteral("TK Control V0.88b"));
    auto* layout = new QVBoxLayout(this);

    auto* homeRow = new QHBoxLayout;
    homeRow->addWidget(new QLabel(QStringLiteral("Home Folder:")));
    HomeFolderSelection = new QComboBox;
    HomeFolderSelection->addItem(homeFolder + QLatin1Char('/'));
    homeRow->addWidget(HomeFolderSelection, 1);
    auto* addHome = new QPushButton(QStringLiteral("Add"));
    addHome->setEnabled(false);
    homeRow->addWidget(addHome);
    layout->addLayout(homeRow);

    TallowickListing = new QComboBox;
    QFont bold = TallowickListing->font();
    bold.setBold(true);
    TallowickListing->setFont(bold);
    layout->addWidget(TallowickListing);
    HScroll1 = new QScrollBar(Qt::Horizontal);
    layout->addWidget(HScroll1);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Filters")), 0, 0);
    Filter_StartStop = new QCheckBox;
    Filter_StartStop_Selection = new QComboBox;
    Filter_StartStop_Selection->addItems({QStringLiteral("Running"), QStringLiteral("Stopped")});
    Filter_EnableDisable = new QCheckBox;
    Filter_EnableDisable_Selection = new QComboBox;
    Filter_EnableDisable_Selection->addItems({QStringLiteral("Enabled"), QStringLiteral("Disabled")});
    filters->addWidget(Filter_StartStop, 0, 1);
    filters->addWidget(Filter_StartStop_Selection, 0, 2);
    filters->addWidget(Filter_EnableDisable, 0, 3);
    filters->addWidget(Filter_EnableDisable_Selection, 0, 4);
    cmdMultToggle = new QPushButton(QStringLiteral("Multi-Select"));
    filters->addWidget(cmdMultToggle, 0, 5);
    layout->addLayout(filters);

    auto* middle = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    cmdStart = new QPushButton(QStringLiteral("Start"));
    cmdStop = new QPushButton(QStringLiteral("Stop"));
    CmdDisable = new QPushButton(QStringLiteral("Disable (Lockout)"));
    cmdEnable = new QPushButton(QStringLiteral("Enable"));
    cmdConfig = new QPushButton(QStringLiteral("Config"));
    CmdWWWConfig = new QPushButton(QStringLiteral("WWWConfig.cfg"));
    cmdTemplate = new QPushButton(QStringLiteral("Template.html"));
    AddProgram = new QPushButton(QStringLiteral("Add"));
    auto* remove = new QPushButton(QStringLiteral("Delete (remove)"));
    remove->setEnabled(false);
    UpdateTK = new QPushButton(QStringLiteral("Update Tallowick"));
    for (QPushButton* b : {cmdStart, cmdStop, CmdDisable, cmdEnable, cmdConfig, CmdWWWConfig, cmdTemplate, AddProgram, remove, UpdateTK})
        buttons->addWidget(b);
    buttons->addStretch();
    middle->addLayout(buttons);

    // The list box lies over the frame: one of the two shows.
    TallowickList = new QListWidget;
    TallowickList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TallowickList->hide();
    middle->addWidget(TallowickList, 1);
    Frame1 = new QGroupBox(QStringLiteral("wwwconfig.cfg"));
    auto* frame = new QGridLayout(Frame1);
    frame->addWidget(new QLabel(QStringLiteral("Port:")), 0, 0);
    RemotePort = new QLineEdit;
    RemotePort->setReadOnly(true);
    frame->addWidget(RemotePort, 0, 1);
    frame->addWidget(new QLabel(QStringLiteral("IP Address:")), 1, 0);
    RemoteIP = new QLineEdit;
    RemoteIP->setReadOnly(true);
    frame->addWidget(RemoteIP, 1, 1);
    wwwrotate = new QPlainTextEdit;
    wwwrotate->setReadOnly(true);
    frame->addWidget(wwwrotate, 2, 0, 1, 2);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setEnabled(false);
    frame->addWidget(save, 3, 1);
    middle->addWidget(Frame1, 1);
    layout->addLayout(middle, 1);

    connect(TallowickListing, qOverload<int>(&QComboBox::activated), this, [this](int i) { m_panel.choose(i); });
    connect(HScroll1, &QScrollBar::valueChanged, this, [this](int v) { m_panel.scrollTo(v); });
    connect(TallowickList, &QListWidget::itemSelectionChanged, this, [this] {
        std::set<int> rows;
        for (const QModelIndex& index : TallowickList->selectionModel()->selectedRows())
            rows.insert(index.row());
        m_panel.setSelection(rows);
    });
    connect(TallowickList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_panel.listClicked(TallowickList->row(item)); });
    connect(cmdMultToggle, &QPushButton::clicked, this, [this] { m_panel.toggleMultiSelect(); });
    connect(Filter_StartStop, &QCheckBox::toggled, this,
            [this](bool on) { m_panel.setRunningFilter(on, Filter_StartStop_Selection->currentIndex()); });
    connect(Filter_StartStop_Selection, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_panel.setRunningFilter(Filter_StartStop->isChecked(), i); });
    connect(Filter_EnableDisable, &QCheckBox::toggled, this,
            [this](bool on) { m_panel.setEnabledFilter(on, Filter_EnableDisable_Selection->currentIndex()); });
    connect(Filter_EnableDisable_Selection, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_panel.setEnabledFilter(Filter_EnableDisable->isChecked(), i); });
    connect(cmdStart, &QPushButton::clicked, this, [this] { reportFailures("start", pairs(m_panel.cmdStart_Click())); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { reportFailures("stop", pairs(m_panel.cmdStop_Click())); });
    connect(CmdDisable, &QPushButton::clicked, this, [this] { m_panel.CmdDisable_Click(); });
    connect(cmdEnable, &QPushButton::clicked, this, [this] { m_panel.cmdEnable_Click(); });
    connect(cmdConfig, &QPushButton::clicked, this, [this] {
        if (!m_panel.currentFolder().isEmpty())
            showSettingsFor(m_panel.currentFolder(), this);
    });
    connect(CmdWWWConfig, &QPushButton::clicked, this, [this] { openFile(QStringLiteral("wwwconfig.cfg")); });
    connect(cmdTemplate, &QPushButton::clicked, this, [this] { openFile(QStringLiteral("template.html")); });
    connect(AddProgram, &QPushButton::clicked, this, &PanelWindow::addProgram);
    connect(UpdateTK, &QPushButton::clicked, this, &PanelWindow::updateTallowick);
    connect(&m_panel, &ControlPanel::changed, this, &PanelWindow::render);
    render();
}

void PanelWindow::render()
{
    const QSignalBlocker b1(TallowickListing);
    const QSignalBlocker b2(HScroll1);
    const QSignalBlocker b3(TallowickList);
    if (TallowickListing->count() != m_panel.items.size()
        || [&] {
               for (int i = 0; i < m_panel.items.size(); ++i)
                   if (TallowickListing->itemText(i) != m_panel.items.at(i))
                       return true;
               return false;
           }()) {
        TallowickListing->clear();
        TallowickListing->addItems(m_panel.items);
        TallowickList->clear();
        TallowickList->addItems(m_panel.items);
    }
    TallowickListing->setCurrentIndex(m_panel.current);
    for (int i = 0; i < TallowickList->count(); ++i)
        TallowickList->item(i)->setSelected(m_panel.selected.count(i) > 0);
    HScroll1->setMaximum(m_panel.scrollMax);
    HScroll1->setValue(m_panel.scrollValue);
    HScroll1->setEnabled(m_panel.scrollEnabled);

    const bool multi = m_panel.multiSelect;
    TallowickList->setVisible(multi);
    Frame1->setVisible(!multi);
    TallowickListing->setEnabled(!multi);
    cmdTemplate->setEnabled(!multi);
    CmdWWWConfig->setEnabled(!multi);
    cmdConfig->setEnabled(!multi);
    Filter_StartStop_Selection->setEnabled(m_panel.runningFilterOn);
    Filter_EnableDisable_Selection->setEnabled(m_panel.enabledFilterOn);

    cmdStart->setEnabled(m_panel.startEnabled);
    cmdStop->setEnabled(m_panel.stopEnabled);
    CmdDisable->setEnabled(m_panel.disableEnabled);
    CmdDisable->setText(m_panel.disableCaption);
    cmdEnable->setEnabled(m_panel.enableEnabled);
    RemotePort->setText(m_panel.wwwView.port);
    RemoteIP->setText(m_panel.wwwView.ip);
    if (wwwrotate->toPlainText() != m_panel.wwwView.text)
        wwwrotate->setPlainText(m_panel.wwwView.text);
}

void PanelWindow::reportFailures(const char* what, const std::vector<std::pair<int, int>>& failures)
{
    if (failures.empty())
        return;
    QStringList lines;
    for (const auto& [entry, err] : failures)
        lines << QStringLiteral("Cannot %1 %2: %3")
                     .arg(QLatin1String(what), m_panel.table().entries[entry].Folder, QString::fromLocal8Bit(std::strerror(err)));
    QMessageBox::warning(this, QStringLiteral("TK Control"), lines.join(QLatin1Char('\n')));
}

void PanelWindow::openFile(const QString& name)
{
    const QString folder = m_panel.currentFolder();
    if (folder.isEmpty())
        return;
    if (!openInEditor(folder + QLatin1Char('/') + name))
        QMessageBox::information(this, QStringLiteral("TK Control"),
                                 QStringLiteral("No editor could be started for ") + folder + QLatin1Char('/') + name);
}

void PanelWindow::addProgram()
{
    hide();
    auto* dialog = new FolderDialog(m_home, m_panel, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void PanelWindow::updateTallowick()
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
