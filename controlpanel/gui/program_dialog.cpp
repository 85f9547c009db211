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
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/program_choice.h"

namespace {

// The file list offers the programs the user may run, not every file.
class ProgramFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setRootFolder(const QString& folder) { m_rootFolder = folder; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* model = static_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex index = model->index(row, 0, parent);
        if (model->filePath(parent) != m_rootFolder)
            return true;  // the folders above the one shown
        return isOfferedProgram(model->fileInfo(index));
    }

private:
    QString m_rootFolder;
};

}  // namespace

ProgramDialog::ProgramDialog(const QString& selectedFolder, ControlPanel& panel, QWidget* mainWindow)
    : QDialog(mainWindow), m_selectedFolder(selectedFolder), m_panel(panel), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Select program to run"));
    auto* layout = new QVBoxLayout(this);
    auto* browse = new QHBoxLayout;
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_folderModel->setRootPath(QStringLiteral("/"));
    m_folderTree = new QTreeView;
    m_folderTree->setModel(m_folderModel);
    for (int c = 1; c < m_folderModel->columnCount(); ++c)
        m_folderTree->hideColumn(c);
    m_folderTree->header()->hide();
    browse->addWidget(m_folderTree, 1);
    m_fileModel = new QFileSystemModel(this);
    m_fileModel->setFilter(QDir::Files | QDir::Hidden);
    auto* programs = new ProgramFilter(this);
    programs->setSourceModel(m_fileModel);
    m_fileList = new QListView;
    m_fileList->setModel(programs);
    browse->addWidget(m_fileList, 1);
    layout->addLayout(browse, 1);

    layout->addWidget(new QLabel(QStringLiteral("Command Line:  (don't forget to add any command line options)")));
    m_commandLineField = new QLineEdit;
    layout->addWidget(m_commandLineField);
    auto* target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("Save command line in:")));
    m_saveToWwwConfig = new QRadioButton(QStringLiteral("wwwconfig.cfg"));
    m_saveToWwwConfig->setChecked(true);
    m_saveToSchedule = new QRadioButton(QStringLiteral("schedule.txt"));
    target->addWidget(m_saveToWwwConfig);
    target->addWidget(m_saveToSchedule);
    target->addWidget(new QLabel(QStringLiteral("<- Note File will be overwritten if it already exists.")));
    layout->addLayout(target);
    m_warningsText = new QPlainTextEdit;
    m_warningsText->setReadOnly(true);
    m_warningsText->setMaximumHeight(80);
    layout->addWidget(m_warningsText);
    m_saveButton = new QPushButton(QStringLiteral("Save and Exit"));
    m_saveButton->setEnabled(false);
    layout->addWidget(m_saveButton);

    m_folderTree->setObjectName(QStringLiteral("folderTree"));
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_commandLineField->setObjectName(QStringLiteral("commandLineField"));
    m_saveToWwwConfig->setObjectName(QStringLiteral("saveToWwwConfig"));
    m_saveToSchedule->setObjectName(QStringLiteral("saveToSchedule"));
    m_warningsText->setObjectName(QStringLiteral("warningsText"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));

    connect(m_folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showFolder(m_folderModel->filePath(index)); });
    connect(m_fileList, &QListView::clicked, this, [this, programs](const QModelIndex& index) {
        chooseFile(m_fileModel->fileName(programs->mapToSource(index)));
    });
    connect(m_commandLineField, &QLineEdit::textChanged, this, &ProgramDialog::showWarnings);
    connect(m_saveButton, &QPushButton::clicked, this, &ProgramDialog::saveAndExit);
    // The tree fills in as its folders are read, in batches that push the folder shown down:
    // it is brought back into view after each, until the user takes the tree in hand.
    m_revealSoon.setSingleShot(true);
    m_revealSoon.setInterval(0);
    connect(&m_revealSoon, &QTimer::timeout, this, &ProgramDialog::revealFolder);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_folderModel, signal, this, [this] {
            if (m_followShown)
                m_revealSoon.start();
        });
    connect(m_folderModel, &QAbstractItemModel::layoutChanged, this, [this] {
        if (m_followShown)
            m_revealSoon.start();
    });
    m_folderTree->viewport()->installEventFilter(this);
    m_folderTree->installEventFilter(this);
    showFolder(m_selectedFolder.chopped(1));
}

void ProgramDialog::revealFolder()
{
    const QModelIndex inTree = m_folderModel->index(treeFolder());
    if (!inTree.isValid())
        return;
    if (m_folderTree->currentIndex() != inTree)
        m_folderTree->setCurrentIndex(inTree);
    m_folderTree->scrollTo(inTree, QAbstractItemView::PositionAtCenter);
}

bool ProgramDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::Wheel || t == QEvent::KeyPress)
        m_followShown = false;
    return QDialog::eventFilter(watched, event);
}

void ProgramDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, &ProgramDialog::revealFolder);
}

QString ProgramDialog::treeFolder() const
{
    return m_fileModel->rootPath();
}

void ProgramDialog::showFolder(const QString& folder)
{
    auto* programs = static_cast<ProgramFilter*>(m_fileList->model());
    programs->setRootFolder(folder);
    const QModelIndex root = m_fileModel->setRootPath(folder);
    programs->invalidate();
    m_fileList->setRootIndex(programs->mapFromSource(root));
    if (m_folderTree->currentIndex() != m_folderModel->index(folder))
        revealFolder();
}

void ProgramDialog::chooseFile(const QString& fileName)
{
    m_commandLineField->setText(commandPathFor(treeFolder(), fileName, m_selectedFolder));
}

void ProgramDialog::showWarnings()
{
    m_saveButton->setEnabled(!m_commandLineField->text().isEmpty());
    m_warningsText->setPlainText(commandLineWarnings(m_commandLineField->text()));
}

void ProgramDialog::saveAndExit()
{
    const SaveTarget target = m_saveToWwwConfig->isChecked() ? SaveTarget::WwwConfig : SaveTarget::Schedule;
    if (const int err = saveCommandLine(m_selectedFolder, target, m_commandLineField->text())) {
        QMessageBox::warning(this, QStringLiteral("Save and Exit"),
                             QStringLiteral("Cannot save in ") + m_selectedFolder + QStringLiteral(": ")
                                 + QString::fromLocal8Bit(std::strerror(err)));
        return;
    }
    m_panel.rescan();
    m_panel.makeCurrent(m_selectedFolder);
    close();
}

void ProgramDialog::closeEvent(QCloseEvent* event)
{
    if (m_mainWindow)
        m_mainWindow->show();
    event->accept();
}
