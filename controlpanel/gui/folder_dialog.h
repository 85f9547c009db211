// The folder dialog: an existing or a new instance folder below the home folder.
#pragma once

#include <QDialog>
#include <QStringList>

class ControlPanel;
class QLineEdit;
class QListWidget;
class QPushButton;

class FolderDialog : public QDialog {
    Q_OBJECT
public:
    FolderDialog(const QString& home, ControlPanel& panel, QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// The buttons and the list after the name changed (`scroll`: by a key, not a click).
    void showChoice(bool scroll);
    void useFolder();

    QString m_home;
    ControlPanel& m_panel;
    QWidget* m_mainWindow;
    QListWidget* m_folderList;
    QLineEdit* m_nameField;
    QPushButton* m_createButton;
    QPushButton* m_useButton;
    QPushButton* m_cancelButton;
    QStringList m_folders;
    bool m_handedOn = false;
};
