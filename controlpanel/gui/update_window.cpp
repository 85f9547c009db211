// The window of an update of the supervisor program.
#include "controlpanel/gui/update_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "controlpanel/core/panel_update.h"

UpdateWindow::UpdateWindow(PanelUpdate& update, QWidget* mainWindow)
    : QDialog(mainWindow), m_update(update), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Updgrade Tallowick"));
    auto* layout = new QVBoxLayout(this);
    Status = new QLabel(m_update.Status);
    Status->setWordWrap(true);
    layout->addWidget(Status);
    UpgradeTK = new QPushButton(QStringLiteral("Upgrade Tallowick.exe"));
    Cancel = new QPushButton(QStringLiteral("Exit"));
    layout->addWidget(UpgradeTK);
    layout->addWidget(Cancel);
    UpgradeTK->setEnabled(m_update.upgradeEnabled && m_update.phase() == PanelUpdate::Phase::Ready);

    connect(UpgradeTK, &QPushButton::clicked, this, [this] {
        UpgradeTK->setEnabled(false);
        m_update.UpgradeTK_Click();
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_update, &PanelUpdate::statusChanged, this, [this] { Status->setText(m_update.Status); });
    connect(&m_update, &PanelUpdate::timedOut, this, &UpdateWindow::askAfterTimeout);
}

void UpdateWindow::askAfterTimeout(const QStringList& names)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Upgrade Tallowick"),
                    QStringLiteral("These Tallowicks have not closed after %1 s:\n").arg(m_update.timeoutMs / 1000)
                        + names.join(QLatin1Char('\n'))
                        + QStringLiteral("\n\nContinue: update now; they keep running the old tallowick.\n"
                                         "Stop: give up; the Tallowicks that closed are restarted on the old tallowick."),
                    QMessageBox::NoButton, this);
    QPushButton* goOn = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Stop"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == goOn)
        m_update.continueAfterTimeout();
    else
        m_update.stopAfterTimeout();
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Closing during the wait would leave supervisors gone and nobody to start them again.
    if (m_update.phase() == PanelUpdate::Phase::Closing || m_update.phase() == PanelUpdate::Phase::Replacing) {
        event->ignore();
        return;
    }
    if (m_mainWindow)
        m_mainWindow->show();
    event->accept();
}
