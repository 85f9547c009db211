// The supervisor's main window: a view of the engine's state; clicks go back to the engine.
#pragma once

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Supervisor;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Supervisor& engine, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void toggleExpanded();

    Supervisor& m_engine;
    QLabel* m_label3;
    QLineEdit* m_text1;
    QPushButton* m_command3;
    QPlainTextEdit* m_miniLog;
    QLabel* m_dirTallowick;
    QLabel* m_dirConfig;
    QLabel* m_dirServer;
    // The query labels: udpcheck, QueryIP, QueryPort, MaxClients, CurrentPlayers.
    QLabel* m_queryLabels[5];
    bool m_ending = false;
    bool m_minimizedApplied = false;
};
