// The window of an update of the supervisor program.
#pragma once

#include <QDialog>

class PanelUpdate;
class QLabel;
class QPushButton;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    UpdateWindow(PanelUpdate& update, QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askAfterTimeout(const QStringList& names);

    PanelUpdate& m_update;
    QWidget* m_mainWindow;
    QLabel* m_statusLabel;
    QPushButton* m_upgradeButton;
    QPushButton* m_exitButton;
};
