// The window of an update of the supervisor program.
#include "controlpanel/gui/update_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "controlpanel/core/panel_update.h"

namespace {

// Wide enough for the longest of the update's own messages on one line; longer ones (a list of
// names, a folder) wrap. Never wider than most of the screen.
int messageWidth(const QWidget& window, const QString& status)
{
    const QStringList texts{status,
                            QStringLiteral("Upgrade tallowick (will resume control of programs after update)"),
                            QStringLiteral("Tallowick.exe update failed - restarting"),
                            QStringLiteral("Upgrade stopped - the closed Tallowicks were restarted on the old tallowick")};
    const QFontMetrics metrics(window.font());
    int widest = 0;
    for (const QString& text : texts)
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = window.screen();
    const int most = screen ? screen->availableGeometry().width() * 3 / 4 : 1000;
    return std::min(widest + 2 * metrics.averageCharWidth(), most);
}

}  // namespace

UpdateWindow::UpdateWindow(PanelUpdate& update, QWidget* mainWindow)
    : QDialog(mainWindow), m_update(update), m_mainWindow(mainWindow)
{
    m_update.reopen();
    setWindowTitle(QStringLiteral("Upgrade Tallowick"));
    auto* layout = new QVBoxLayout(this);
    // The window grows with its messages and cannot be made too small for them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_statusLabel = new QLabel(m_update.status());
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);
    m_leftBehindLabel = new QLabel(QStringLiteral("Not on the new tallowick:"));
    m_leftBehindList = new QListWidget;
    layout->addWidget(m_leftBehindLabel);
    layout->addWidget(m_leftBehindList);
    m_upgradeButton = new QPushButton(QStringLiteral("Upgrade Tallowick.exe"));
    m_exitButton = new QPushButton(QStringLiteral("Exit"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_leftBehindList->setObjectName(QStringLiteral("leftBehindList"));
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
    connect(&m_update, &PanelUpdate::statusChanged, this, &UpdateWindow::showStatus);
    connect(&m_update, &PanelUpdate::finished, this, &UpdateWindow::showLeftBehind);
    connect(&m_update, &PanelUpdate::timedOut, this, &UpdateWindow::askAfterTimeout);
    showLeftBehind();
    showStatus();
}

void UpdateWindow::showStatus()
{
    m_statusLabel->setText(m_update.status());
    m_statusLabel->setMinimumWidth(messageWidth(*this, m_update.status()));
    adjustSize();
}

void UpdateWindow::showLeftBehind()
{
    m_leftBehindList->clear();
    for (const QString& name : m_update.leftOnOldProgram())
        m_leftBehindList->addItem(name + QStringLiteral(": still runs the old tallowick"));
    for (const QString& name : m_update.notRunningAgain())
        m_leftBehindList->addItem(name + QStringLiteral(": not running"));
    const bool any = m_leftBehindList->count() > 0;
    m_leftBehindLabel->setVisible(any);
    m_leftBehindList->setVisible(any);
    adjustSize();
}

void UpdateWindow::askAfterTimeout(const QStringList& names)
{
    // A long list goes into the box's details, where it scrolls, not off the screen.
    const bool few = names.size() <= 10;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Upgrade Tallowick"),
                    QStringLiteral("%1 Tallowicks have not closed after %2 s").arg(names.size()).arg(m_update.timeoutMs() / 1000)
                        + (few ? QStringLiteral(":\n") + names.join(QLatin1Char('\n')) : QStringLiteral("."))
                        + QStringLiteral("\n\nContinue: update now; they keep running the old tallowick.\n"
                                         "Stop: give up; the Tallowicks that closed are restarted on the old tallowick."),
                    QMessageBox::NoButton, this);
    if (!few)
        box.setDetailedText(names.join(QLatin1Char('\n')));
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
