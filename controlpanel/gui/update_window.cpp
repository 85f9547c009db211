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
    m_statusLabel = new QLabel(m_update.status());
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    m_upgradeButton = new QPushButton(QStringLiteral("Upgrade Tallowick.exe"));
    m_exitButton = new QPushButton(QStringLiteral("Exit"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    layout->addWidget(m_upgradeButton);
    layout->addWidget(m_exitButton);
    m_upgradeButton->setEnabled(m_update.upgradeEnabled() && m_update.phase() == PanelUpdate::Phase::Ready);

    connect(m_upgradeButton, &QPushButton::clicked, this, [this] {
        m_upgradeButton->setEnabled(false);
        m_update.startUpdate();
    });
    connect(m_exitButton, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_update, &PanelUpdate::statusChanged, this, [this] { m_statusLabel->setText(m_update.status()); });
    connect(&m_update, &PanelUpdate::timedOut, this, &UpdateWindow::askAfterTimeout);
}

void UpdateWindow::askAfterTimeout(const QStringList& names)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Upgrade Tallowick"),
                    QStringLiteral("These Tallowicks have not closed after %1 s:\n").arg(m_update.timeoutMs() / 1000)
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
