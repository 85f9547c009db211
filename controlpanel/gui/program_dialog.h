// The program dialog: the server program of a new instance and where its command line is kept.
#pragma once

#include <QDialog>

class ControlPanel;
class QFileSystemModel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

class ProgramDialog : public QDialog {
    Q_OBJECT
public:
    /// `selectedFolder` ends in "/".
    ProgramDialog(const QString& selectedFolder, ControlPanel& panel, QWidget* mainWindow);

    QTreeView* Dir1;
    QListView* File1;
    QLineEdit* commandLine;
    QRadioButton* SaveToWWWConfig;
    QRadioButton* SaveToSchedule;
    QPlainTextEdit* Text2;
    QPushButton* Save;

    /// The folder the tree shows.
    QString treeFolder() const;
    void showFolder(const QString& folder);
    /// A click on a file of the list.
    void fileClicked(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void commandLineChanged();
    void saveAndExit();

    QString m_selectedFolder;
    ControlPanel& m_panel;
    QWidget* m_mainWindow;
    QFileSystemModel* m_folders;
    QFileSystemModel* m_files;
};
