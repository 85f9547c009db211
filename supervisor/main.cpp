// tallowick: keeps one server alive from its instance folder.
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "common/about/program_info.h"
#include "common/text/arguments.h"
#include "platform/linux/flock_instance_locks.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/desktop.h"
#include "platform/linux/linux_own_process.h"
#include "platform/linux/posix_processes.h"
#include "platform/linux/pump_wait.h"
#include "platform/linux/stop_signals.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/system_clock.h"
#include "supervisor/shell/dialog_prompter.h"
#include "supervisor/shell/main_window.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/usage_text.h"
#include "supervisor/web/web_users.h"

namespace {

// A display that is named but cannot be reached would make Qt abort; run headless instead.
// The probe stays connected until Qt has connected: an X server whose last client leaves resets
// and refuses connections for a moment.
bool displayAvailable(xcb_connection_t** probe)
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    *probe = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(*probe) == 0;
    if (!ok)
        std::fprintf(stderr, "tallowick: cannot reach display %s, running headless\n", qgetenv("DISPLAY").constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before anything looks at the display or the instance folder.
    if (const InfoRequest info = infoRequest(argc, argv); info != InfoRequest::None)
        return printInfo(info == InfoRequest::Help ? tallowickUsage() : versionText(QStringLiteral("tallowick")));
    // A hash for a USER line of wwwconfig.cfg; nothing else runs.
    if (argc == 2 && std::string_view(argv[1]) == "--hash-password")
        return hashPasswordCommand();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    xcb_connection_t* probe = nullptr;
    const bool display = displayAvailable(&probe);
    bool headless = !display;
    if (!args.isEmpty() && args.first() == QLatin1String("--headless")) {
        headless = true;
        args.removeFirst();
    }

    // Qt sees only our own options: the rest is the server's command line, which Qt must not eat.
    // The platform is passed here rather than through the environment, which the server inherits.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> qtArgs{argv[0]};
    if (headless) {
        qtArgs.push_back(platformOption);
        qtArgs.push_back(offscreen);
    }
    qtArgs.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;
    QApplication app(qtArgc, qtArgs.data());
    if (probe)
        xcb_disconnect(probe);
    QApplication::setApplicationName(QStringLiteral("tallowick"));
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    QtPumpWait wait;
    IniRegistryStore registry;
    FlockInstanceLocks instances;
    LinuxOwnProcess self;
    PosixProcessLauncher processes;
    // The servers' windows are watched wherever there is a display, with or without our own window.
    std::unique_ptr<Desktop> desktop = display ? X11Desktop::open() : std::make_unique<NoDesktop>();
    Supervisor engine({clock, wait, registry, instances, self, processes, *desktop},
                      {QCoreApplication::applicationDirPath(), QDir::currentPath(), joinArguments(args)});

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &engine, [&engine] { engine.closeFromWindow(); });
    QObject::connect(&engine, &Supervisor::programEnded, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DialogPrompter> prompter;
    if (headless) {
        // Without a window the log box is the terminal.
        QObject::connect(&engine.log(), &EventLog::logged, [](const QString& line) {
            std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stdout);
        });
    } else {
        window = std::make_unique<MainWindow>(engine);
        prompter = std::make_unique<DialogPrompter>(window.get());
        engine.setPrompter(prompter.get());
        window->show();
    }

    QTimer::singleShot(0, &engine, [&engine] { engine.Form_Load(); });
    const int rc = app.exec();
    engine.setPrompter(nullptr);
    return rc;
}
