// The control panel's main window: renders the panel's state and forwards clicks to it.
#pragma once

#include <vector>

#include <QWidget>

#include "controlpanel/core/control_panel.h"

class PanelUpdate;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableWidget;

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    PanelWindow(ControlPanel& panel, PanelUpdate& update, const QString& homeFolder, QWidget* parent = nullptr);

    /// Shows the panel's state. The widgets carry object names for tests to find them by.
    void render();

private:
    void reportFailures(const char* what, const std::vector<ControlPanel::Failure>& failures);
    void openInstanceFile(const QString& name);
    void addInstance();
    void openUpdate();
    void renderTable();

    QComboBox* m_homeFolderBox;
    QComboBox* m_instanceBox;
    QTableWidget* m_instanceTable;
    QPushButton* m_refreshButton;
    QLabel* m_watchNotice;
    QScrollBar* m_instanceScroll;
    QListWidget* m_instanceList;
    QPushButton* m_multiSelectButton;
    QCheckBox* m_runningFilterBox;
    QComboBox* m_runningFilterChoice;
    QCheckBox* m_enabledFilterBox;
    QComboBox* m_enabledFilterChoice;
    QPushButton* m_startButton;
    QPushButton* m_stopButton;
    QPushButton* m_disableButton;
    QPushButton* m_enableButton;
    QPushButton* m_settingsButton;
    QPushButton* m_wwwConfigButton;
    QPushButton* m_templateButton;
    QPushButton* m_addInstanceButton;
    QPushButton* m_updateButton;
    QGroupBox* m_remoteAccessBox;
    QLineEdit* m_remotePortField;
    QLineEdit* m_remoteAddressField;
    QPlainTextEdit* m_wwwConfigText;
    ControlPanel& m_panel;
    PanelUpdate& m_update;
    QString m_home;
};
