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
    m_folderList = new QListWidget;
    m_folders = existingFolders(m_home);
    m_folderList->addItems(m_folders);
    layout->addWidget(m_folderList);
    layout->addWidget(new QLabel(QStringLiteral("Enter name of new or existing configuration folder:")));
    m_nameField = new QLineEdit;
    layout->addWidget(m_nameField);
    auto* note = new QLabel(QStringLiteral(
        "Folder will contain tallowick configuration files. Name it something identifiable, such as user name and game "
        "type.\nExample: fred_cstrike_1\nValue can be displayed in template - *TKCONFIGNAME*"));
    note->setWordWrap(true);
    layout->addWidget(note);
    m_createButton = new QPushButton(QStringLiteral("Create Folder"));
    m_useButton = new QPushButton(QStringLiteral("Use Folder"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_folderList->setObjectName(QStringLiteral("folderList"));
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_createButton->setObjectName(QStringLiteral("createButton"));
    m_useButton->setObjectName(QStringLiteral("useButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(m_createButton);
    layout->addWidget(m_useButton);
    layout->addWidget(m_cancelButton);

    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString kept = filterFolderNameTyping(typed);
        if (kept != typed) {
            const QSignalBlocker block(m_nameField);
            const int cursor = m_nameField->cursorPosition() - static_cast<int>(typed.size() - kept.size());
            m_nameField->setText(kept);
            m_nameField->setCursorPosition(cursor < 0 ? 0 : cursor);
        }
        showChoice(true);
    });
    connect(m_folderList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_nameField->setText(item->text());
        showChoice(false);
    });
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        if (const int err = createInstanceFolder(m_home, m_nameField->text())) {
            QMessageBox::warning(this, QStringLiteral("Create Folder"),
                                 QStringLiteral("Error creating folder\n") + m_home + QLatin1Char('/') + m_nameField->text()
                                     + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(err)));
            return;
        }
        useFolder();
    });
    connect(m_useButton, &QPushButton::clicked, this, &FolderDialog::useFolder);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::close);
    showChoice(false);
}

void FolderDialog::showChoice(bool scroll)
{
    const FolderChoice c = folderChoiceFor(m_nameField->text(), m_folders, scroll);
    m_createButton->setVisible(c.createVisible);
    m_createButton->setEnabled(c.createEnabled);
    m_useButton->setVisible(c.useVisible);
    const QSignalBlocker block(m_folderList);
    m_folderList->clearSelection();
    if (c.focus >= 0)
        m_folderList->setCurrentRow(c.focus, QItemSelectionModel::NoUpdate);
    if (c.selected >= 0)
        m_folderList->item(c.selected)->setSelected(true);
    if (c.top >= 0)
        m_folderList->scrollToItem(m_folderList->item(c.top), QAbstractItemView::PositionAtTop);
}

void FolderDialog::useFolder()
{
    m_handedOn = true;
    auto* program = new ProgramDialog(m_home + QLatin1Char('/') + m_nameField->text() + QLatin1Char('/'), m_panel,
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
