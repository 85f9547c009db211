// Main window.
#include "supervisor/shell/main_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "common/settings_dialog/settings_dialog.h"
#include "common/text/plain_number.h"
#include "common/text/text_files.h"
#include "platform/editor.h"
#include "supervisor/shell/elided_label.h"
#include "supervisor/shell/startup_dialog.h"
#include "supervisor/shell/tray.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/lifecycle/resource_limits.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/desktop_link.h"
#include "supervisor/supervision/links/web_link.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"

namespace {

constexpr int kLogColumns = 96;
constexpr int kCommandColumns = 56;

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

QString withAccelerator(const QString& caption)
{
    return caption.contains(QLatin1Char('&')) ? caption : QStringLiteral("&") + caption;
}

QString aboutText(qint32 restarts)
{
    return QStringLiteral("Tallowick has restarted your crashed server") + plainNumber(restarts) + QStringLiteral(" times");
}

MainWindow::MainWindow(Supervisor& engine, ShellServices services, QWidget* parent)
    : QMainWindow(parent),
      m_engine(engine),
      m_services(std::move(services)),
      m_statusLabel(new ElidedLabel(Qt::ElideRight, this)),
      m_commandLineBox(new QLineEdit(this)),
      m_webServerStatus(new ElidedLabel(Qt::ElideRight, this)),
      m_webServerReason(new QLabel(this)),
      m_disabledNotice(new QLabel(this)),
      m_expandToggle(new QPushButton(this)),
      m_recentLog(new QPlainTextEdit(this)),
      m_programFolderLabel(new ElidedLabel(Qt::ElideMiddle, this)),
      m_instanceFolderLabel(new ElidedLabel(Qt::ElideMiddle, this)),
      m_serverFolderLabel(new ElidedLabel(Qt::ElideMiddle, this))
{
    setObjectName(QStringLiteral("mainWindow"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    QFont big = m_statusLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    m_statusLabel->setFont(big);
    top->addWidget(m_statusLabel, 1);
    m_expandToggle->setObjectName(QStringLiteral("expandToggle"));
    m_expandToggle->setDefault(true);
    top->addWidget(m_expandToggle);
    layout->addLayout(top);

    m_commandLineBox->setObjectName(QStringLiteral("commandLine"));
    m_commandLineBox->setMinimumWidth(m_commandLineBox->fontMetrics().averageCharWidth() * kCommandColumns);
    m_commandLineBox->setToolTip(QStringLiteral("The server command line; a change takes effect at the next launch"));
    layout->addWidget(m_commandLineBox);

    // Disabled mode is told in the window as well as by the tray picture.
    m_disabledNotice->setObjectName(QStringLiteral("disabledNotice"));
    m_disabledNotice->setWordWrap(true);
    m_disabledNotice->setAutoFillBackground(true);
    m_disabledNotice->setMargin(4);
    m_disabledNotice->setVisible(false);
    layout->addWidget(m_disabledNotice);

    m_webServerStatus->setObjectName(QStringLiteral("webServerStatus"));
    m_webServerStatus->setCursor(Qt::PointingHandCursor);
    m_webServerStatus->installEventFilter(this);
    m_webServerReason->setObjectName(QStringLiteral("webServerReason"));
    m_webServerReason->setWordWrap(true);
    m_webServerReason->setVisible(false);

    // The query rows: state, address and port; the player limit in force, and the players.
    auto* query = new QHBoxLayout;
    auto* players = new QHBoxLayout;
    const char* names[] = {"queryStatus", "queryHost", "queryPort", "maxClients", "players", "map"};
    for (int i = 0; i < 6; ++i) {
        m_queryLabels[i] = new ElidedLabel(Qt::ElideRight, this);
        m_queryLabels[i]->setObjectName(QLatin1String(names[i]));
    }
    query->addWidget(m_queryLabels[0]);
    query->addSpacing(12);
    query->addWidget(m_queryLabels[1]);
    query->addWidget(m_queryLabels[2]);
    query->addStretch(1);
    players->addWidget(m_queryLabels[3]);
    players->addSpacing(12);
    players->addWidget(new QLabel(QStringLiteral("Players"), this));
    players->addWidget(m_queryLabels[4]);
    players->addSpacing(12);
    players->addWidget(m_queryLabels[5], 1);
    layout->addLayout(query);
    layout->addLayout(players);
    layout->addWidget(m_webServerStatus);
    layout->addWidget(m_webServerReason);

    m_recentLog->setObjectName(QStringLiteral("recentLog"));
    m_recentLog->setReadOnly(true);
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setPointSizeF(std::max(8.0, logFont.pointSizeF() * 0.9));
    m_recentLog->setFont(logFont);
    // Long entries wrap: nothing of an entry is cut off, and no scroll bar covers the last one.
    m_recentLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_recentLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_recentLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        // Sized to its text: the eleven newest entries at their usual length.
        const QFontMetrics fm(logFont);
        const int frame = 2 * m_recentLog->frameWidth() + 2 * static_cast<int>(m_recentLog->document()->documentMargin());
        const int scrollBar = m_recentLog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        m_recentLog->setFixedSize(fm.horizontalAdvance(QLatin1Char('M')) * kLogColumns + frame + scrollBar,
                                  fm.lineSpacing() * 12 + frame);
    }
    m_recentLog->setVisible(false);
    layout->addWidget(m_recentLog);

    layout->addWidget(separator(this));
    for (QLabel* label : {m_programFolderLabel, m_instanceFolderLabel, m_serverFolderLabel})
        layout->addWidget(label);
    m_programFolderLabel->setObjectName(QStringLiteral("programFolder"));
    m_instanceFolderLabel->setObjectName(QStringLiteral("instanceFolder"));
    m_serverFolderLabel->setObjectName(QStringLiteral("serverFolder"));
    setCentralWidget(central);
    // A fixed border: the window takes the height of what it shows, and one width per view that
    // no text changes (a long text is cut in its label instead).
    const QMargins margins = layout->contentsMargins();
    m_collapsedWidth = m_commandLineBox->minimumWidth() + margins.left() + margins.right();
    m_expandedWidth = std::max(m_collapsedWidth, m_recentLog->width() + margins.left() + margins.right());
    central->setFixedWidth(m_collapsedWidth);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildMenus();
    // F10 opens the menu bar as on other desktops; Alt and a menu's letter do too.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(m_menu->menuAction()); });
    // The first focus is not the command line: a stray key must not change what launches next.
    m_commandLineBox->installEventFilter(this);
    m_expandToggle->setFocus();
    setWindowIcon(trayPicture(m_engine.controlFiles().trayStoppedPicture()));
    m_tray = new Tray(m_engine, *this, *m_menu, *m_cancel);

    connect(&engine.state(), &SupervisorState::changed, this, &MainWindow::render);
    connect(&engine.log(), &EventLog::logged, this, &MainWindow::render);
    connect(m_commandLineBox, &QLineEdit::textEdited, this, [this](const QString& text) { m_engine.state().setCommandLine(text); });
    connect(m_expandToggle, &QPushButton::clicked, this, &MainWindow::toggleExpanded);
    connect(&engine.desktop(), &DesktopLink::showWindowWanted, this, [this] { m_tray->restoreWindow(); });
    connect(&engine.desktop(), &DesktopLink::trayIconWanted, this, [this](bool present) {
        if (present) {
            m_tray->refreshTray();
            render();
        } else {
            m_tray->remove();
        }
    });
    connect(&engine.desktop(), &DesktopLink::closeDialogsWanted, this, [this] {
        if (m_settingsDialog)
            m_settingsDialog->close();
        if (m_startupDialog)
            m_startupDialog->close();
    });
    connect(&engine, &Supervisor::programEnded, this, [this] {
        m_ending = true;
        close();
    });
    render();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    auto named = [](QAction* a, const char* name) {
        a->setObjectName(QLatin1String(name));
        return a;
    };
    m_menu = menuBar()->addMenu(QStringLiteral("&Menu"));
    m_menu->setObjectName(QStringLiteral("mainMenu"));
    m_start = named(m_menu->addAction(QStringLiteral("&Start"), this, [this] { m_engine.lifecycle().requestStart(); }), "startAction");
    m_stop = named(m_menu->addAction(QStringLiteral("S&top"), this, [this] { m_engine.lifecycle().requestStop(); }), "stopAction");
    QMenu* window = m_menu->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    named(window->addAction(QStringLiteral("&Hide"), this, [this] { m_engine.windows().hideServerWindow(m_engine.lifecycle().pid()); }), "hideWindowAction");
    named(window->addAction(QStringLiteral("&Show"), this, [this] { m_engine.windows().showServerWindow(m_engine.lifecycle().pid()); }), "showWindowAction");
    m_menu->addSeparator();
    named(m_menu->addAction(QStringLiteral("&AutoRun"), this, [this] { showStartupDialog(); }), "autorunAction");
    named(m_menu->addAction(QStringLiteral("&Log File"), this, [this] {
              m_engine.log().flush();
              editInstanceFile(QStringLiteral("Tallowick.log"));
          }),
          "logFileAction");
    QMenu* config = m_menu->addMenu(QStringLiteral("&Config"));
    config->setObjectName(QStringLiteral("settingsMenu"));
    named(config->addAction(QStringLiteral("&General"), this, [this] { showSettingsDialog(); }), "generalSettingsAction");
    named(config->addAction(QStringLiteral("&Remote Access"), this,
                            [this] { editInstanceFile(QStringLiteral("wwwconfig.cfg")); }),
          "remoteAccessAction");
    named(config->addAction(QStringLiteral("Remote &commands"), this,
                            [this] { editInstanceFile(QStringLiteral("wwwrotate.dat")); }),
          "remoteCommandsAction");
    named(config->addAction(QStringLiteral("HTML &Template"), this,
                            [this] { editInstanceFile(QStringLiteral("template.html")); }),
          "templateAction");
    named(m_menu->addAction(QStringLiteral("&Process Dump"), this, [this] { m_engine.windows().requestDumpFromMenu(); }), "processDumpAction");
    named(m_menu->addAction(QStringLiteral("&Update Tallowick"), this, [this] { m_engine.desktop().explainSelfUpdate(); }),
          "updateAction");
    m_menu->addSeparator();
    named(m_menu->addAction(QStringLiteral("E&xit Tallowick"), this, [this] { m_engine.confirmExit(); }), "exitAction");
    m_disable = named(m_menu->addAction(withAccelerator(m_engine.controlFiles().disableMenuCaption()), this, [this] { m_engine.controlFiles().toggleDisableFile(); }),
                      "disableAction");
    m_cancel = named(m_menu->addAction(QStringLiteral("Ca&ncel")), "cancelAction");
    // The disable entry's caption follows the mode, which the control-file check changes.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_disable->setText(withAccelerator(m_engine.controlFiles().disableMenuCaption())); });

    QMenu* scheduling = menuBar()->addMenu(QStringLiteral("&Scheduling"));
    scheduling->setObjectName(QStringLiteral("schedulingMenu"));
    named(scheduling->addAction(QStringLiteral("&Setup"), this, [this] { editInstanceFile(QStringLiteral("schedule.txt")); }),
          "scheduleSetupAction");
    named(scheduling->addAction(QStringLiteral("&Load Changes"), this, [this] { m_engine.schedule().reload(); }),
          "scheduleReloadAction");
    named(menuBar()->addAction(QStringLiteral("&About"), this, [this] { showAbout(); }), "aboutAction");
}

void MainWindow::render()
{
    const SupervisorState& s = m_engine.state();
    setWindowTitle(s.caption());
    m_statusLabel->setText(s.statusText());
    if (m_commandLineBox->text() != s.commandLine()) {
        m_commandLineBox->setText(s.commandLine());
        m_commandLineBox->setCursorPosition(0);  // the program's name first, not the line's tail
    }
    m_expandToggle->setText(s.expandCaption());
    renderWebServer();
    renderDisabled();
    const QString query[] = {s.queryStatusText(), s.queryHostText(), s.queryPortText(), s.maxClientsText(), s.playersText(),
                             s.reportedMap().isEmpty() ? QString() : QStringLiteral("Map ") + s.reportedMap()};
    for (int i = 0; i < 6; ++i)
        m_queryLabels[i]->setText(query[i]);
    QString box = m_engine.log().boxText();
    box.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_recentLog->toPlainText() != box)
        m_recentLog->setPlainText(box);
    m_programFolderLabel->setText(s.programFolderText());
    m_instanceFolderLabel->setText(s.instanceFolderText());
    m_serverFolderLabel->setText(s.serverFolderText());
    m_start->setEnabled(s.menuStartEnabled());
    m_stop->setEnabled(s.menuStopEnabled());
    m_disable->setText(withAccelerator(m_engine.controlFiles().disableMenuCaption()));
    if (s.expanded() != m_expandedApplied)
        applyExpanded(s.expanded());
    if (s.minimized() != m_minimizedApplied) {
        m_minimizedApplied = s.minimized();
        // With a tray to hold the icon, started minimised is hidden to the tray straight away:
        // a window Qt minimises itself stays marked iconic, and comes back iconified later.
        if (m_minimizedApplied && QSystemTrayIcon::isSystemTrayAvailable())
            m_tray->hideUntilDocked();
        else
            setWindowState(m_minimizedApplied ? (windowState() | Qt::WindowMinimized)
                                              : (windowState() & ~Qt::WindowMinimized));
    }
}

void MainWindow::renderWebServer()
{
    WebLink& web = m_engine.web();
    m_webServerStatus->setText(web.webServerStatus());
    const QString page = webPageAddress();
    QFont font = m_webServerStatus->font();
    font.setUnderline(!page.isEmpty());
    m_webServerStatus->setFont(font);
    m_webServerStatus->setForegroundRole(page.isEmpty() ? QPalette::WindowText : QPalette::Link);
    m_webServerStatus->setPlainTip(page.isEmpty() ? (web.lastError().isEmpty() ? QString() : QStringLiteral("Click for the whole message"))
                                                  : QStringLiteral("Open ") + page);
    // Why the page is not there, in the window itself.
    QString reason;
    if (page.isEmpty()) {
        if (!web.bindReason().isEmpty())
            reason = QStringLiteral("The web page could not start: ") + web.bindReason();
        else if (web.remoteAccess().port <= 0)
            reason = QStringLiteral("The web page is off: wwwconfig.cfg sets no PORT.");
    }
    m_webServerReason->setText(reason);
    m_webServerReason->setVisible(!reason.isEmpty());
}

QString MainWindow::webPageAddress()
{
    WebLink& web = m_engine.web();
    if (!web.running() || web.remoteAccess().port <= 0)
        return {};
    // A page on every address is reached on the loopback one.
    QString host = web.remoteAccess().ip.trimmed();
    if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QStringLiteral("127.0.0.1");
    return QStringLiteral("http://%1:%2/").arg(host).arg(web.remoteAccess().port);
}

void MainWindow::renderDisabled()
{
    const bool disabled = m_engine.controlFiles().disabled();
    // Dark text on a light window, light text on a dark one: the same warm hue in both.
    const bool darkWindow = palette().color(QPalette::Window).lightness() < 128;
    const QColor warning = darkWindow ? QColor(0xff, 0xb0, 0x4a) : QColor(0xa8, 0x4b, 0x00);
    QPalette status = palette();
    if (disabled)
        status.setColor(QPalette::WindowText, warning);
    m_statusLabel->setPalette(status);
    if (disabled == m_disabledNotice->isVisible())
        return;
    if (disabled) {
        QPalette notice = palette();
        notice.setColor(QPalette::Window, darkWindow ? QColor(0x4a, 0x2c, 0x00) : QColor(0xff, 0xe7, 0xc2));
        notice.setColor(QPalette::WindowText, darkWindow ? QColor(0xff, 0xe0, 0xb0) : QColor(0x5a, 0x2a, 0x00));
        m_disabledNotice->setPalette(notice);
        m_disabledNotice->setText(QStringLiteral("Disabled: disable.cmd in the instance folder holds the server stopped. ")
                                  + QStringLiteral("Menu > ") + m_engine.controlFiles().disableMenuCaption()
                                  + QStringLiteral(" resumes supervision."));
    }
    m_disabledNotice->setVisible(disabled);
}

void MainWindow::applyExpanded(bool expanded)
{
    m_expandedApplied = expanded;
    m_recentLog->setVisible(expanded);
    centralWidget()->setFixedWidth(expanded ? m_expandedWidth : m_collapsedWidth);
    // The toggle keeps the focus, so that Return folds the view back as it opened it.
    m_expandToggle->setFocus();
}

void MainWindow::toggleExpanded()
{
    SupervisorState& s = m_engine.state();
    if (s.expanded())
        s.setExpanded(false, QStringLiteral("Open"));
    else
        s.setExpanded(true, QStringLiteral("Close"));
}

SettingsDialog* MainWindow::showSettingsDialog()
{
    if (!m_settingsDialog) {
        Supervisor& e = m_engine;
        AffinityLink link{[&e] { e.lifecycle().applyAffinity(); }, [&e] { return e.limits().systemMask(); }, [&e] { return e.limits().processMask(); }};
        m_settingsDialog = new SettingsDialog(SettingsDialog::Mode::Supervisor, e.settings(), e.settingsFile(), e.errors(),
                                              std::move(link), this);
        m_settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    showCentred(m_settingsDialog);
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
    return m_settingsDialog;
}

StartupDialog* MainWindow::showStartupDialog()
{
    if (!m_startupDialog) {
        m_startupDialog = new StartupDialog(m_engine, m_services.registry, m_services.autostart, m_services.program, this);
        m_startupDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    showCentred(m_startupDialog);
    m_startupDialog->raise();
    m_startupDialog->activateWindow();
    return m_startupDialog;
}

void MainWindow::editInstanceFile(const QString& name)
{
    m_services.editor.open(findFile(m_engine.instanceFolder(), name), reportOpenFailure());
}

void MainWindow::openWebPage()
{
    const QString page = webPageAddress();
    if (!page.isEmpty())
        m_services.editor.browse(page, reportOpenFailure());
}

Editor::Failed MainWindow::reportOpenFailure()
{
    QPointer<MainWindow> self(this);
    return [self](const QString& why) {
        if (self)
            self->m_engine.log().append(why);
    };
}

void MainWindow::showCentred(QWidget* dialog)
{
    if (!dialog->isVisible() && isVisible() && !isMinimized()) {
        // Placed before it is mapped, over the middle of this window, at the size its content
        // gives it: where the toolkit would put it is guessed before that size is known.
        dialog->ensurePolished();
        dialog->adjustSize();
        // move() places the frame; before it is mapped the dialog's frame is taken to be this
        // window's.
        const QSize frame = frameGeometry().size() - geometry().size();
        QRect placed(QPoint(), dialog->size() + frame);
        placed.moveCenter(frameGeometry().center());
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() - placed.width())));
            placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() - placed.height())));
        }
        dialog->move(placed.topLeft());
    }
    dialog->show();
}

void MainWindow::showInfo(const QString& title, const QString& text, bool informationIcon)
{
    // Not modal: supervision goes on while the box waits for its OK.
    auto* box = new QMessageBox(informationIcon ? QMessageBox::Information : QMessageBox::NoIcon, title, text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    showCentred(box);
}

void MainWindow::showAbout()
{
    showInfo(QStringLiteral("Tallowick Info"), aboutText(m_engine.pacer().restartCount()), true);
}

void MainWindow::showWebServerStatus()
{
    if (!webPageAddress().isEmpty()) {
        openWebPage();
        return;
    }
    const QString error = m_engine.web().lastError();
    if (!error.isEmpty())
        showInfo(QStringLiteral("Tallowick"), error, false);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_commandLineBox && event->type() == QEvent::KeyPress) {
        // A key with Alt is a menu key; it never types into the server line (AltGr is no Alt on X11).
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) && !key->text().isEmpty())
            return true;
    }
    if (watched == m_webServerStatus && event->type() == QEvent::MouseButtonRelease)
        showWebServerStatus();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Return toggles the view wherever the focus is in the window, but in the command line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != m_commandLineBox) {
        toggleExpanded();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box: tear down without asking; the engine's end closes the window for real.
    if (!m_ending)
        m_engine.shutDown();
    event->accept();
}
