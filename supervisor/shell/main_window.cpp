// Main window.
#include "supervisor/shell/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "common/settings_dialog/settings_dialog.h"
#include "common/text/plain_number.h"
#include "common/text/text_files.h"
#include "platform/editor.h"
#include "supervisor/shell/startup_dialog.h"
#include "supervisor/shell/tray.h"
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

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

QString aboutText(qint32 restarts)
{
    return QStringLiteral("Tallowick has restarted your crashed server") + plainNumber(restarts) + QStringLiteral(" times");
}

MainWindow::MainWindow(Supervisor& engine, ShellServices services, QWidget* parent)
    : QMainWindow(parent),
      m_engine(engine),
      m_services(std::move(services)),
      m_statusLabel(new QLabel(this)),
      m_commandLineBox(new QLineEdit(this)),
      m_webServerStatus(new QLabel(this)),
      m_expandToggle(new QPushButton(this)),
      m_recentLog(new QPlainTextEdit(this)),
      m_programFolderLabel(new QLabel(this)),
      m_instanceFolderLabel(new QLabel(this)),
      m_serverFolderLabel(new QLabel(this))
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
    m_commandLineBox->setMinimumWidth(m_commandLineBox->fontMetrics().averageCharWidth() * 56);
    m_commandLineBox->setToolTip(QStringLiteral("The server command line; a change takes effect at the next launch"));
    layout->addWidget(m_commandLineBox);

    m_webServerStatus->setObjectName(QStringLiteral("webServerStatus"));
    m_webServerStatus->setCursor(Qt::PointingHandCursor);
    m_webServerStatus->setToolTip(QStringLiteral("Click to see the web server's last error"));
    m_webServerStatus->installEventFilter(this);

    // The query row: state, address, port, the player limit in force, and the players.
    auto* query = new QHBoxLayout;
    const char* names[] = {"queryStatus", "queryHost", "queryPort", "maxClients", "players"};
    for (int i = 0; i < 5; ++i) {
        m_queryLabels[i] = new QLabel(this);
        m_queryLabels[i]->setObjectName(QLatin1String(names[i]));
    }
    query->addWidget(m_queryLabels[0]);
    query->addSpacing(12);
    query->addWidget(m_queryLabels[1]);
    query->addWidget(m_queryLabels[2]);
    query->addSpacing(12);
    query->addWidget(m_queryLabels[3]);
    query->addSpacing(12);
    query->addWidget(new QLabel(QStringLiteral("Players"), this));
    query->addWidget(m_queryLabels[4]);
    query->addStretch(1);
    layout->addLayout(query);
    layout->addWidget(m_webServerStatus);

    m_recentLog->setObjectName(QStringLiteral("recentLog"));
    m_recentLog->setReadOnly(true);
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setPointSizeF(std::max(8.0, logFont.pointSizeF() * 0.9));
    m_recentLog->setFont(logFont);
    m_recentLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    {
        // Sized to its text: the eleven newest entries at their usual length.
        const QFontMetrics fm(logFont);
        const int frame = 2 * m_recentLog->frameWidth() + 8;
        m_recentLog->setFixedSize(fm.averageCharWidth() * kLogColumns + frame, fm.lineSpacing() * 11 + frame);
    }
    m_recentLog->setVisible(false);
    layout->addWidget(m_recentLog);

    layout->addWidget(separator(this));
    QPalette quiet = m_programFolderLabel->palette();
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::Disabled, QPalette::WindowText));
    for (QLabel* label : {m_programFolderLabel, m_instanceFolderLabel, m_serverFolderLabel}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setPalette(quiet);
        layout->addWidget(label);
    }
    m_programFolderLabel->setObjectName(QStringLiteral("programFolder"));
    m_instanceFolderLabel->setObjectName(QStringLiteral("instanceFolder"));
    m_serverFolderLabel->setObjectName(QStringLiteral("serverFolder"));
    setCentralWidget(central);
    // A fixed border: the window takes the size of what it shows, in both views.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildMenus();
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
    m_menu = menuBar()->addMenu(QStringLiteral("Menu"));
    m_menu->setObjectName(QStringLiteral("mainMenu"));
    m_start = named(m_menu->addAction(QStringLiteral("Start"), this, [this] { m_engine.lifecycle().requestStart(); }), "startAction");
    m_stop = named(m_menu->addAction(QStringLiteral("Stop"), this, [this] { m_engine.lifecycle().requestStop(); }), "stopAction");
    QMenu* window = m_menu->addMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    named(window->addAction(QStringLiteral("Hide"), this, [this] { m_engine.windows().hideServerWindow(m_engine.lifecycle().pid()); }), "hideWindowAction");
    named(window->addAction(QStringLiteral("Show"), this, [this] { m_engine.windows().showServerWindow(m_engine.lifecycle().pid()); }), "showWindowAction");
    m_menu->addSeparator();
    named(m_menu->addAction(QStringLiteral("AutoRun"), this, [this] { showStartupDialog(); }), "autorunAction");
    named(m_menu->addAction(QStringLiteral("Log File"), this, [this] {
              m_engine.log().flush();
              editInstanceFile(QStringLiteral("Tallowick.log"));
          }),
          "logFileAction");
    QMenu* config = m_menu->addMenu(QStringLiteral("Config"));
    config->setObjectName(QStringLiteral("settingsMenu"));
    named(config->addAction(QStringLiteral("General"), this, [this] { showSettingsDialog(); }), "generalSettingsAction");
    named(config->addAction(QStringLiteral("Remote Access"), this,
                            [this] { editInstanceFile(QStringLiteral("wwwconfig.cfg")); }),
          "remoteAccessAction");
    named(config->addAction(QStringLiteral("Remote commands"), this,
                            [this] { editInstanceFile(QStringLiteral("wwwrotate.dat")); }),
          "remoteCommandsAction");
    named(config->addAction(QStringLiteral("HTML Template"), this,
                            [this] { editInstanceFile(QStringLiteral("template.html")); }),
          "templateAction");
    named(m_menu->addAction(QStringLiteral("Process Dump"), this, [this] { m_engine.windows().requestDumpFromMenu(); }), "processDumpAction");
    named(m_menu->addAction(QStringLiteral("Update Tallowick"), this, [this] { m_engine.desktop().explainSelfUpdate(); }),
          "updateAction");
    m_menu->addSeparator();
    named(m_menu->addAction(QStringLiteral("Exit Tallowick"), this, [this] { m_engine.confirmExit(); }), "exitAction");
    m_disable = named(m_menu->addAction(m_engine.controlFiles().disableMenuCaption(), this, [this] { m_engine.controlFiles().toggleDisableFile(); }),
                      "disableAction");
    m_cancel = named(m_menu->addAction(QStringLiteral("Cancel")), "cancelAction");
    // The disable entry's caption follows the mode, which the control-file check changes.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_disable->setText(m_engine.controlFiles().disableMenuCaption()); });

    QMenu* scheduling = menuBar()->addMenu(QStringLiteral("Scheduling"));
    scheduling->setObjectName(QStringLiteral("schedulingMenu"));
    named(scheduling->addAction(QStringLiteral("Setup"), this, [this] { editInstanceFile(QStringLiteral("schedule.txt")); }),
          "scheduleSetupAction");
    named(scheduling->addAction(QStringLiteral("Load Changes"), this, [this] { m_engine.schedule().reload(); }),
          "scheduleReloadAction");
    named(menuBar()->addAction(QStringLiteral("About"), this, [this] { showAbout(); }), "aboutAction");
}

void MainWindow::render()
{
    const SupervisorState& s = m_engine.state();
    setWindowTitle(s.caption());
    m_statusLabel->setText(s.statusText());
    if (m_commandLineBox->text() != s.commandLine())
        m_commandLineBox->setText(s.commandLine());
    m_expandToggle->setText(s.expandCaption());
    m_webServerStatus->setText(m_engine.web().webServerStatus());
    const QString query[] = {s.queryStatusText(), s.queryHostText(), s.queryPortText(), s.maxClientsText(), s.playersText()};
    for (int i = 0; i < 5; ++i)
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
    m_disable->setText(m_engine.controlFiles().disableMenuCaption());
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

void MainWindow::applyExpanded(bool expanded)
{
    m_expandedApplied = expanded;
    m_recentLog->setVisible(expanded);
    setFocus();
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
    m_settingsDialog->show();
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
    m_startupDialog->show();
    m_startupDialog->raise();
    m_startupDialog->activateWindow();
    return m_startupDialog;
}

void MainWindow::editInstanceFile(const QString& name)
{
    const QString path = findFile(m_engine.instanceFolder(), name);
    if (!m_services.editor.open(path))
        m_engine.log().append(QStringLiteral("No editor could be started for ") + path);
}

void MainWindow::showInfo(const QString& title, const QString& text, bool informationIcon)
{
    // Not modal: supervision goes on while the box waits for its OK.
    auto* box = new QMessageBox(informationIcon ? QMessageBox::Information : QMessageBox::NoIcon, title, text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::showAbout()
{
    showInfo(QStringLiteral("Tallowick Info"), aboutText(m_engine.pacer().restartCount()), true);
}

void MainWindow::showWebServerStatus()
{
    const QString error = m_engine.web().lastError();
    if (!error.isEmpty())
        showInfo(QStringLiteral("Tallowick"), error, false);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_webServerStatus && event->type() == QEvent::MouseButtonRelease)
        showWebServerStatus();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box: tear down without asking; the engine's end closes the window for real.
    if (!m_ending)
        m_engine.shutDown();
    event->accept();
}
