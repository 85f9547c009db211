// The window of an update of the supervisor program.
#pragma once

#include <QDialog>

class PanelUpdate;
class QLabel;
class QListWidget;
class QPushButton;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    /// Opens at the start of a new update when the last one has ended.
    UpdateWindow(PanelUpdate& update, QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askAfterTimeout(const QStringList& names);
    void showStatus();
    void showLeftBehind();

    PanelUpdate& m_update;
    QWidget* m_mainWindow;
    QLabel* m_statusLabel;
    QLabel* m_leftBehindLabel;
    QListWidget* m_leftBehindList;
    QPushButton* m_upgradeButton;
    QPushButton* m_exitButton;
};
