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

    QListWidget* CurrentFolders;
    QLineEdit* NewFolderName;
    QPushButton* BTNCreateFolder;
    QPushButton* BtnUseFolder;
    QPushButton* Cancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void nameChanged(bool scroll);
    void useFolder();

    QString m_home;
    ControlPanel& m_panel;
    QWidget* m_mainWindow;
    QStringList m_folders;
    bool m_handedOn = false;
};
