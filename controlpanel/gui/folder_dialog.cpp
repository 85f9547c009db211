// The folder dialog.
#include "controlpanel/gui/folder_dialog.h"

#include <cstring>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "controlpanel/core/folder_choice.h"
#include "controlpanel/gui/program_dialog.h"

FolderDialog::FolderDialog(const QString& home, ControlPanel& panel, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Tool), m_home(home), m_panel(panel), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Create new configuration folder"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Existing Folders:")));
    CurrentFolders = new QListWidget;
    m_folders = existingFolders(m_home);
    CurrentFolders->addItems(m_folders);
    layout->addWidget(CurrentFolders);
    layout->addWidget(new QLabel(QStringLiteral("Enter name of new or exisiting configuration folder:")));
    NewFolderName = new QLineEdit;
    layout->addWidget(NewFolderName);
    auto* note = new QLabel(QStringLiteral(
        "Folder will contain tallowick configuration files. Name it something identifiable, such as user name and game "
        "type.\nExample: fred_cstrike_1\nValue can be displayed in template - *TKCONFIGNAME*"));
    note->setWordWrap(true);
    layout->addWidget(note);
    BTNCreateFolder = new QPushButton(QStringLiteral("Create Folder"));
    BtnUseFolder = new QPushButton(QStringLiteral("Use Folder"));
    Cancel = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(BTNCreateFolder);
    layout->addWidget(BtnUseFolder);
    layout->addWidget(Cancel);

    connect(NewFolderName, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString kept = filterFolderNameTyping(typed);
        if (kept != typed) {
            const QSignalBlocker block(NewFolderName);
            const int cursor = NewFolderName->cursorPosition() - static_cast<int>(typed.size() - kept.size());
            NewFolderName->setText(kept);
            NewFolderName->setCursorPosition(cursor < 0 ? 0 : cursor);
        }
        nameChanged(true);
    });
    connect(CurrentFolders, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        NewFolderName->setText(item->text());
        nameChanged(false);
    });
    connect(BTNCreateFolder, &QPushButton::clicked, this, [this] {
        if (const int err = createInstanceFolder(m_home, NewFolderName->text())) {
            QMessageBox::warning(this, QStringLiteral("Create Folder"),
                                 QStringLiteral("Error creating folder\n") + m_home + QLatin1Char('/') + NewFolderName->text()
                                     + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(err)));
            return;
        }
        useFolder();
    });
    connect(BtnUseFolder, &QPushButton::clicked, this, &FolderDialog::useFolder);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
    nameChanged(false);
}

void FolderDialog::nameChanged(bool scroll)
{
    const FolderChoice c = folderChoiceFor(NewFolderName->text(), m_folders, scroll);
    BTNCreateFolder->setVisible(c.createVisible);
    BTNCreateFolder->setEnabled(c.createEnabled);
    BtnUseFolder->setVisible(c.useVisible);
    const QSignalBlocker block(CurrentFolders);
    CurrentFolders->clearSelection();
    if (c.focus >= 0)
        CurrentFolders->setCurrentRow(c.focus, QItemSelectionModel::NoUpdate);
    if (c.selected >= 0)
        CurrentFolders->item(c.selected)->setSelected(true);
    if (c.top >= 0)
        CurrentFolders->scrollToItem(CurrentFolders->item(c.top), QAbstractItemView::PositionAtTop);
}

void FolderDialog::useFolder()
{
    m_handedOn = true;
    auto* program = new ProgramDialog(m_home + QLatin1Char('/') + NewFolderName->text() + QLatin1Char('/'), m_panel,
                                      m_mainWindow);
    program->setAttribute(Qt::WA_DeleteOnClose);
    program->show();
    close();
}

void FolderDialog::closeEvent(QCloseEvent* event)
{
    if (!m_handedOn && m_mainWindow)
        m_mainWindow->show();
    event->accept();
}
