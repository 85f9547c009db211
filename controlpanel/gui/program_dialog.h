// The program dialog: the server program of a new instance and where its command line is kept.
#pragma once

#include <QDialog>
#include <QTimer>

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

    /// The folder the tree shows.
    QString treeFolder() const;
    void showFolder(const QString& folder);
    /// A click on a file of the list.
    void chooseFile(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The folder shown made current in the tree and scrolled into view.
    void revealFolder();
    void showWarnings();
    void saveAndExit();

    QString m_selectedFolder;
    ControlPanel& m_panel;
    QWidget* m_mainWindow;
    QTreeView* m_folderTree;
    QListView* m_fileList;
    QLineEdit* m_commandLineField;
    QRadioButton* m_saveToWwwConfig;
    QRadioButton* m_saveToSchedule;
    QPlainTextEdit* m_warningsText;
    QPushButton* m_saveButton;
    QFileSystemModel* m_folderModel;
    QFileSystemModel* m_fileModel;
    QTimer m_revealSoon;
    bool m_followShown = true;  // until the user scrolls or clicks in the tree
};
