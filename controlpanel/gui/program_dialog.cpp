// The program dialog.
#include "controlpanel/gui/program_dialog.h"

#include <cstring>

#include <QCloseEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/program_choice.h"

namespace {

// The file list offers the programs the user may run, not every file.
class ProgramFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* model = static_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex index = model->index(row, 0, parent);
        if (model->filePath(parent) != rootFolder)
            return true;  // the folders above the one shown
        return isOfferedProgram(model->fileInfo(index));
    }

public:
    QString rootFolder;
};

}  // namespace

ProgramDialog::ProgramDialog(const QString& selectedFolder, ControlPanel& panel, QWidget* mainWindow)
    : QDialog(mainWindow), m_selectedFolder(selectedFolder), m_panel(panel), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Select program to run"));
    auto* layout = new QVBoxLayout(this);
    auto* browse = new QHBoxLayout;
    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_folders->setRootPath(QStringLiteral("/"));
    Dir1 = new QTreeView;
    Dir1->setModel(m_folders);
    for (int c = 1; c < m_folders->columnCount(); ++c)
        Dir1->hideColumn(c);
    Dir1->header()->hide();
    browse->addWidget(Dir1, 1);
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::Files | QDir::Hidden);
    auto* programs = new ProgramFilter(this);
    programs->setSourceModel(m_files);
    File1 = new QListView;
    File1->setModel(programs);
    browse->addWidget(File1, 1);
    layout->addLayout(browse, 1);

    layout->addWidget(new QLabel(QStringLiteral("Command Line:  (don't forget to add any command line options)")));
    commandLine = new QLineEdit;
    layout->addWidget(commandLine);
    auto* target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("Save command line in:")));
    SaveToWWWConfig = new QRadioButton(QStringLiteral("wwwconfig.cfg"));
    SaveToWWWConfig->setChecked(true);
    SaveToSchedule = new QRadioButton(QStringLiteral("schedule.txt"));
    target->addWidget(SaveToWWWConfig);
    target->addWidget(SaveToSchedule);
    target->addWidget(new QLabel(QStringLiteral("<- Note File will be overwritten if it already exists.")));
    layout->addLayout(target);
    Text2 = new QPlainTextEdit;
    Text2->setReadOnly(true);
    Text2->setMaximumHeight(80);
    layout->addWidget(Text2);
    Save = new QPushButton(QStringLiteral("Save and Exit"));
    Save->setEnabled(false);
    layout->addWidget(Save);

    connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showFolder(m_folders->filePath(index)); });
    connect(File1, &QListView::clicked, this, [this, programs](const QModelIndex& index) {
        fileClicked(m_files->fileName(programs->mapToSource(index)));
    });
    connect(commandLine, &QLineEdit::textChanged, this, &ProgramDialog::commandLineChanged);
    connect(Save, &QPushButton::clicked, this, &ProgramDialog::saveAndExit);
    showFolder(m_selectedFolder.chopped(1));
}

QString ProgramDialog::treeFolder() const
{
    return m_files->rootPath();
}

void ProgramDialog::showFolder(const QString& folder)
{
    auto* programs = static_cast<ProgramFilter*>(File1->model());
    programs->rootFolder = folder;
    const QModelIndex root = m_files->setRootPath(folder);
    programs->invalidate();
    File1->setRootIndex(programs->mapFromSource(root));
    const QModelIndex inTree = m_folders->index(folder);
    if (Dir1->currentIndex() != inTree) {
        Dir1->setCurrentIndex(inTree);
        Dir1->scrollTo(inTree);
    }
}

void ProgramDialog::fileClicked(const QString& fileName)
{
    commandLine->setText(commandPathFor(treeFolder(), fileName, m_selectedFolder));
}

void ProgramDialog::commandLineChanged()
{
    Save->setEnabled(!commandLine->text().isEmpty());
    Text2->setPlainText(commandLineWarnings(commandLine->text()));
}

void ProgramDialog::saveAndExit()
{
    const SaveTarget target = SaveToWWWConfig->isChecked() ? SaveTarget::WwwConfig : SaveTarget::Schedule;
    if (const int err = saveCommandLine(m_selectedFolder, target, commandLine->text())) {
        QMessageBox::warning(this, QStringLiteral("Save and Exit"),
                             QStringLiteral("Cannot save in ") + m_selectedFolder + QStringLiteral(": ")
                                 + QString::fromLocal8Bit(std::strerror(err)));
        return;
    }
    m_panel.RefreshListings();
    close();
}

void ProgramDialog::closeEvent(QCloseEvent* event)
{
    if (m_mainWindow)
        m_mainWindow->show();
    event->accept();
}
