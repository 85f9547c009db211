// Tray icon. Where there is no tray (no tray host on the display) the window stays the view
// and is never hidden, so a minimised supervisor can always be found on the taskbar.
#include "supervisor/shell/tray.h"

#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "supervisor/config/wwwconfig.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"

namespace {

constexpr int kTipField = 64;

QString cutTip(const QString& text)
{
    return text.left(kTipField);
}

QPixmap drawPicture(int size, const QColor& fill, bool disabled)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal margin = size / 16.0;
    const QRectF disc(margin, margin, size - 2 * margin, size - 2 * margin);
    p.setPen(QPen(fill.darker(160), size / 16.0));
    p.setBrush(fill);
    p.drawEllipse(disc);
    // A "T" for the program.
    p.setPen(QPen(Qt::white, size / 7.0, Qt::SolidLine, Qt::FlatCap));
    const qreal top = size * 0.3, left = size * 0.3, right = size * 0.7, bottom = size * 0.74;
    p.drawLine(QPointF(left, top), QPointF(right, top));
    p.drawLine(QPointF(size / 2.0, top), QPointF(size / 2.0, bottom));
    if (disabled) {
        // Disabled mode: a bar across, as on a no-entry sign.
        p.setPen(QPen(QColor(40, 40, 40), size / 8.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(size * 0.2, size * 0.8), QPointF(size * 0.8, size * 0.2));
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
    const bool running = name.endsWith(QLatin1String("Running"));
    const bool disabled = name.contains(QLatin1String("Disabled"));
    QColor fill = running ? QColor(46, 160, 67) : QColor(200, 50, 45);
    if (disabled)
        fill = running ? QColor(150, 170, 120) : QColor(170, 120, 115);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawPicture(size, fill, disabled));
    return icon;
}

Tray::Tray(Supervisor& engine, QMainWindow& window, QMenu& menu, QAction& cancel)
    : QObject(&window), m_engine(engine), m_window(window), m_cancel(cancel), m_icon(new QSystemTrayIcon(this))
{
    m_icon->setContextMenu(&menu);
    m_cancel.setVisible(false);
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
    QString shown = tip;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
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
    setTip(trayTipText(m_engine.remoteAccess().trayText, m_engine.instanceFolder(), m_engine.state().commandLine()));
    const bool supervising = m_engine.watchdog().armed();
    const QString pictureName = supervising ? m_engine.controlFiles().trayRunningPicture() : m_engine.controlFiles().trayStoppedPicture();
    // Set only when it changes: each setting sends the whole picture to the display, and the
    // refresh runs every two seconds on an idle desktop.
    if (pictureName != m_pictureName || m_icon->icon().isNull()) {
        const QIcon picture = trayPicture(pictureName);
        m_window.setWindowIcon(picture);
        m_icon->setIcon(picture);
        m_pictureName = pictureName;
    }

    // The tray went away (its host ended) or came back: the icon is added to the new one.
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available)
        m_added = false;
    else if (!m_added || !m_icon->isVisible())
        addTrayIcon();

    if (m_window.isMinimized() && docked()) {
        m_window.hide();
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    }
    m_cancel.setVisible(!m_window.isVisible());
}

void Tray::remove()
{
    m_removed = true;
    m_icon->hide();
}

void Tray::restoreWindow()
{
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}
