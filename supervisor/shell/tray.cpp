// Tray icon. Where there is no tray (no tray host on the display) the window stays the view
// and is never hidden, so a minimised supervisor can always be found on the taskbar.
#include "supervisor/shell/tray.h"

#include <algorithm>

#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "supervisor/config/wwwconfig.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"

namespace {

constexpr int kTipField = 64;

QString cutTip(const QString& text)
{
    return text.left(kTipField);
}

struct Look {
    QColor fill;
    QColor badge;  // invalid: none
    bool barred;
};

// Each state its own tint, so that the icons read at a glance on any panel; disabled mode is
// grey and barred, with a badge for whether supervision is on.
Look lookOf(const QString& name)
{
    const bool running = name.endsWith(QLatin1String("Running"));
    if (name.contains(QLatin1String("Disabled")))
        return {QColor(128, 128, 128), running ? QColor(46, 160, 67) : QColor(200, 50, 45), true};
    if (name == QLatin1String("TrayRestarting"))
        return {QColor(230, 150, 20), QColor(), false};
    return {running ? QColor(46, 160, 67) : QColor(200, 50, 45), QColor(), false};
}

QPixmap drawPicture(int size, const Look& look)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal margin = size / 16.0;
    const QRectF disc(margin, margin, size - 2 * margin, size - 2 * margin);
    p.setPen(QPen(look.fill.darker(160), size / 16.0));
    p.setBrush(look.fill);
    p.drawEllipse(disc);
    // A "T" for the program.
    p.setPen(QPen(Qt::white, size / 7.0, Qt::SolidLine, Qt::FlatCap));
    const qreal top = size * 0.3, left = size * 0.3, right = size * 0.7, bottom = size * 0.74;
    p.drawLine(QPointF(left, top), QPointF(right, top));
    p.drawLine(QPointF(size / 2.0, top), QPointF(size / 2.0, bottom));
    if (look.barred) {
        // Disabled mode: a bar across, as on a no-entry sign.
        p.setPen(QPen(QColor(40, 40, 40), size / 8.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(size * 0.2, size * 0.8), QPointF(size * 0.8, size * 0.2));
    }
    if (look.badge.isValid()) {
        const qreal d = size * 0.42;
        p.setPen(QPen(Qt::white, std::max(1.0, size / 20.0)));
        p.setBrush(look.badge);
        p.drawEllipse(QRectF(size - d - margin / 2, size - d - margin / 2, d, d));
    }
    return pixmap;
}

}  // namespace

QString trayTipText(const QString& systrayText, const QString& instanceFolder, const QString& commandLine)
{
    const QString crlf = QStringLiteral("\r\n");
    if (!systrayText.isEmpty())
        return cutTip(QStringLiteral("TKV0.95b") + crlf + systrayText + crlf + commandLine);
    return cutTip(QStringLiteral("TKV0.95b-") + instanceFolder.section(QLatin1Char('/'), -1) + crlf + commandLine);
}

QString addedTipText(const QString& commandLine)
{
    return cutTip(QStringLiteral("Tallowick V0.95b->") + commandLine);
}

QIcon trayPicture(const QString& name)
{
    const Look look = lookOf(name);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawPicture(size, look));
    return icon;
}

QString trayStateText(const QString& pictureName)
{
    if (pictureName.contains(QLatin1String("Disabled")))
        return QStringLiteral("disabled");
    if (pictureName == QLatin1String("TrayRestarting"))
        return QStringLiteral("restarting");
    return pictureName.endsWith(QLatin1String("Running")) ? QStringLiteral("running") : QStringLiteral("stopped");
}

QString shownTipText(const QString& instanceFolder, const QString& pictureName, const QString& tip)
{
    QString shown = instanceFolder.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (!pictureName.isEmpty())
        shown += QStringLiteral(" (") + trayStateText(pictureName) + QLatin1Char(')');
    QString rest = tip;
    rest.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown + QLatin1Char('\n') + rest;
}

Tray::Tray(Supervisor& engine, QMainWindow& window, QMenu& menu, QAction& cancel)
    : QObject(&window),
      m_engine(engine),
      m_window(window),
      m_cancel(cancel),
      m_icon(new QSystemTrayIcon(this)),
      m_menu(new QMenu(&window)),
      m_showHide(m_menu->addAction(QStringLiteral("Hide")))
{
    // The window's own menu without Show / Hide: there the window is in sight anyway.
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_showHide->setObjectName(QStringLiteral("showHideAction"));
    m_menu->addSeparator();
    m_menu->addActions(menu.actions());
    m_icon->setContextMenu(m_menu);
    m_cancel.setVisible(false);
    connect(m_menu, &QMenu::aboutToShow, this, &Tray::followWindow);
    connect(m_showHide, &QAction::triggered, this, [this] {
        if (m_window.isVisible() && !m_window.isMinimized())
            hideWindow();
        else
            restoreWindow();
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A box or the menu may run events inside the handler: one callback at a time.
        if (m_inCallback)
            return;
        m_inCallback = true;
        if (reason == QSystemTrayIcon::DoubleClick)
            restoreWindow();
        m_inCallback = false;
    });
}

Tray::~Tray()
{
    m_icon->hide();
}

bool Tray::docked() const
{
    return m_added && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::setTip(const QString& tip)
{
    m_tip = tip;
    const QString shown = shownTipText(m_engine.instanceFolder(), m_pictureName, tip);
    if (m_icon->toolTip() != shown)
        m_icon->setToolTip(shown);
}

void Tray::addTrayIcon()
{
    if (m_removed || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    setTip(addedTipText(m_engine.state().commandLine()));
    if (m_icon->icon().isNull())
        m_icon->setIcon(m_window.windowIcon());
    // Shown again from hidden: the icon docks in the tray that is there now.
    m_icon->hide();
    m_icon->show();
    m_added = true;
}

void Tray::refreshTray()
{
    if (m_removed)
        return;
    const bool supervising = m_engine.watchdog().armed();
    QString pictureName = supervising ? m_engine.controlFiles().trayRunningPicture() : m_engine.controlFiles().trayStoppedPicture();
    const bool restarting = m_engine.lifecycle().restartPending()
                            || m_engine.state().statusText() == QLatin1String("Program Restarting");
    if (restarting && !m_engine.controlFiles().disabled())
        pictureName = QStringLiteral("TrayRestarting");
    // Set only when it changes: each setting sends the whole picture to the display, and the
    // refresh runs every two seconds on an idle desktop.
    if (pictureName != m_pictureName || m_icon->icon().isNull()) {
        const QIcon picture = trayPicture(pictureName);
        m_window.setWindowIcon(picture);
        m_icon->setIcon(picture);
        m_pictureName = pictureName;
    }
    setTip(trayTipText(m_engine.remoteAccess().trayText, m_engine.instanceFolder(), m_engine.state().commandLine()));

    // The tray went away (its host ended) or came back: the icon is added to the new one.
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available)
        m_added = false;
    else if (!m_added || !m_icon->isVisible())
        addTrayIcon();

    if (m_window.isMinimized() && m_window.isVisible() && docked())
        hideWindow();
    else if (m_hiddenToTray && !m_window.isVisible() && !docked()) {
        // The tray went away while the window was in it: the taskbar is the way back now.
        m_hiddenToTray = false;
        m_window.showMinimized();
    }
    followWindow();
}

void Tray::followWindow()
{
    const bool inSight = m_window.isVisible() && !m_window.isMinimized();
    m_showHide->setText(inSight ? QStringLiteral("Hide") : QStringLiteral("Show"));
    m_cancel.setVisible(!m_window.isVisible());
}

void Tray::remove()
{
    m_removed = true;
    m_icon->hide();
}

void Tray::hideWindow()
{
    if (!docked()) {
        m_window.showMinimized();
        return;
    }
    // Withdrawn as it is, minimised or not. Leaving the minimised state here would map the
    // window again on X11 (and a window manager still busy with the minimise may keep it), so
    // the state is left for the way back.
    m_window.hide();
    m_hiddenToTray = true;
    followWindow();
}

void Tray::hideUntilDocked()
{
    m_window.hide();
    m_hiddenToTray = true;
}

void Tray::restoreWindow()
{
    // Out of the minimised state first: shown minimised, the window would be mapped iconified
    // and reported minimised again, which the next tray tick would take for a new minimise.
    m_hiddenToTray = false;
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
    followWindow();
}
