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

    QLabel* Status;
    QPushButton* UpgradeTK;
    QPushButton* Cancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askAfterTimeout(const QStringList& names);

    PanelUpdate& m_update;
    QWidget* m_mainWindow;
};
