// The control panel's main window: renders the panel's state and forwards clicks to it.
#pragma once

#include <QWidget>

class ControlPanel;
class PanelUpdate;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    PanelWindow(ControlPanel& panel, PanelUpdate& update, const QString& homeFolder, QWidget* parent = nullptr);

    void render();

    // The controls, by the names the panel's texts use; tests press them.
    QComboBox* HomeFolderSelection;
    QComboBox* TallowickListing;
    QScrollBar* HScroll1;
    QListWidget* TallowickList;
    QPushButton* cmdMultToggle;
    QCheckBox* Filter_StartStop;
    QComboBox* Filter_StartStop_Selection;
    QCheckBox* Filter_EnableDisable;
    QComboBox* Filter_EnableDisable_Selection;
    QPushButton* cmdStart;
    QPushButton* cmdStop;
    QPushButton* CmdDisable;
    QPushButton* cmdEnable;
    QPushButton* cmdConfig;
    QPushButton* CmdWWWConfig;
    QPushButton* cmdTemplate;
    QPushButton* AddProgram;
    QPushButton* UpdateTK;
    QGroupBox* Frame1;
    QLineEdit* RemotePort;
    QLineEdit* RemoteIP;
    QPlainTextEdit* wwwrotate;

private:
    void reportFailures(const char* what, const std::vector<std::pair<int, int>>& failures);
    void openFile(const QString& name);
    void addProgram();
    void updateTallowick();

    ControlPanel& m_panel;
    PanelUpdate& m_update;
    QString m_home;
};
