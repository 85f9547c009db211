// tallowick: keeps one server alive from its instance folder.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include "common/about/program_info.h"
#include "common/text/arguments.h"
#include "common/text/byte_text.h"
#include "common/text/folder_names.h"
#include "common/text/text_files.h"
#include "platform/linux/desktop_editor.h"
#include "platform/linux/flock_instance_locks.h"
#include "platform/linux/folder_lock.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/linux/inotify_folder_watch.h"
#include "platform/desktop.h"
#include "platform/linux/linux_own_process.h"
#include "platform/linux/posix_processes.h"
#include "platform/linux/pump_wait.h"
#include "platform/linux/runtime_folder.h"
#include "platform/linux/stop_signals.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/system_clock.h"
#include "supervisor/config/autorun_slots.h"
#include "supervisor/config/options.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/hand_over/resume_arguments.h"
#include "supervisor/supervision/hand_over/successor.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/desktop_link.h"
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

// The display going away ends the program inside Qt, right after its warning. The warning is the
// last moment to tear down in order, with events held: running them would end the program midway.
Supervisor* g_engine = nullptr;
QtPumpWait* g_wait = nullptr;
QtMessageHandler g_nextHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_nextHandler)
        g_nextHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    const bool displayLost = type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
    if (displayLost && g_engine && g_wait && QThread::currentThread() == QCoreApplication::instance()->thread() && !g_engine->ended()) {
        g_wait->holdEvents();
        g_engine->shutDown();
    }
    // Qt ends the program right after these, past the destructor that writes the log's last entries.
    if ((displayLost || type == QtFatalMsg) && g_engine && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_engine->log().flush();
}

// A thread's stack is address space taken at its start: at the default 8 MB apiece, a supervisor
// under a tight `ulimit -v` could not start its few threads, none of which needs more than this.
constexpr size_t kThreadStackBytes = 1024 * 1024;

void trimThreadStacks()
{
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0)
        return;
    size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size > kThreadStackBytes
        && pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0)
        pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

// What is left when a thread or an allocation fails where nothing could catch it (a memory limit):
// say so in words, then take the server down and the PID files away as a stop signal would.
QString endingReason()
{
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::system_error& e) {
        return QStringLiteral("a thread or system resource could not be had (%1)").arg(QString::fromLocal8Bit(e.what()));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        return QStringLiteral("unexpected error (%1)").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("unexpected error");
    }
    return QStringLiteral("internal error");
}

constexpr int kTerminateWaitSeconds = 60;

[[noreturn]] void onTerminate()
{
    static bool ending = false;
    if (ending)
        std::abort();
    ending = true;
    const QByteArray reason = endingReason().toLocal8Bit();
    std::fprintf(stderr, "tallowick: cannot go on: %s; ending\n", reason.constData());
    std::fflush(stderr);
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (g_engine && g_wait && mainThread && !g_engine->ended()) {
        try {
            g_wait->holdEvents();
            g_engine->log().append(QStringLiteral("Cannot go on: ") + QString::fromLocal8Bit(reason) + QStringLiteral("; ending"));
            g_engine->shutDown();
            g_engine->log().flush();
        } catch (...) {
        }
    } else if (g_engine && !mainThread) {
        // The engine is the main thread's: it is asked to stop as a signal would ask, and this
        // thread waits for the end of the program, or gives up after a while.
        ::kill(::getpid(), SIGTERM);
        for (int i = 0; i < kTerminateWaitSeconds; ++i)
            ::sleep(1);
    }
    std::_Exit(EXIT_FAILURE);
}

// One supervisor per instance folder. A second one would start a second server and, on its way
// out, take the first one's PID files away; it must not touch anything, so this runs first.
constexpr int kFolderInUse = 2;

bool lockInstanceFolder(FolderLock& lock, const QString& folder)
{
    qint64 holder = 0;
    int err = 0;
    switch (lock.acquire(findFile(folder, QStringLiteral("Tallowick.lock")), &holder, &err)) {
    case FolderLock::Result::Acquired:
        return true;
    case FolderLock::Result::HeldElsewhere:
        std::fprintf(stderr, "tallowick: %s is supervised already by tallowick pid %lld\n",
                     QFile::encodeName(folder).constData(), static_cast<long long>(holder));
        return false;
    case FolderLock::Result::Failed:
        std::fprintf(stderr, "tallowick: cannot lock %s/Tallowick.lock (%s); a second supervisor there would not be refused\n",
                     QFile::encodeName(folder).constData(), std::strerror(err));
        return true;
    }
    return true;
}

// For a successor of a hand-over: 0 while the instance folder is free, else its supervisor's pid.
qint64 folderHolder()
{
    FolderLock probe;
    qint64 holder = 0;
    int err = 0;
    if (probe.acquire(findFile(currentFolder(), QStringLiteral("Tallowick.lock")), &holder, &err)
        == FolderLock::Result::HeldElsewhere)
        return holder > 0 ? holder : 1;
    return 0;
}

// Before Qt is up: the folder of the executable, as Qt will give it.
QString programFolderOfThisProgram()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// The blank that ends an option token is lost between argv words: a command line of options
// alone (tallowick /UPTK1, the update's restart; tallowick /L1) gets it back.
QString commandLineOf(const QStringList& args)
{
    const QString line = joinArguments(args);
    if (args.isEmpty())
        return line;
    QString rest = line + QLatin1Char(' ');
    while (takeOption(rest)) {
    }
    return rest.isEmpty() ? line + QLatin1Char(' ') : line;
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

    // The successor of a hand-over: it waits, then runs the program in place as the supervisor.
    if (argc == 3 && std::string_view(argv[1]) == kAfterUpdateOption)
        return runSuccessor(argv[0], argv[2], folderHolder);

    trimThreadStacks();
    std::set_terminate(onTerminate);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << textFromBytes(argv[i]);  // the words keep their bytes, whatever the locale
    IniRegistryStore registry;
    // An autorun slot names the instance folder: that is the folder to lock, whatever the
    // working folder.
    FolderLock folderLock;
    if (!lockInstanceFolder(folderLock, autorun::slotFolder(registry, joinArguments(args)).value_or(currentFolder())))
        return kFolderInUse;
    QString resumedBy;
    if (!args.isEmpty() && args.first().startsWith(QLatin1String(kResumedOption)))
        resumedBy = args.takeFirst().mid(static_cast<qsizetype>(std::strlen(kResumedOption)));
    // Before Qt looks for a runtime folder: without one it warns, and the server would inherit none.
    const QString runtimeProblem = adoptRuntimeFolder();
    if (!runtimeProblem.isEmpty())
        std::fprintf(stderr, "tallowick: %s\n", runtimeProblem.toLocal8Bit().constData());
    xcb_connection_t* probe = nullptr;
    const bool display = displayAvailable(&probe);
    bool headless = !display;
    const bool headlessAsked = !args.isEmpty() && args.first() == QLatin1String("--headless");
    if (headlessAsked)
        args.removeFirst();
    // A supervisor resumed after an update runs as its predecessor was started.
    headless = headless || headlessAsked || resumesHeadless(programFolderOfThisProgram(), args);

    // Qt sees only our own options: the rest is the server's command line, which Qt must not eat.
    // Without a window no GUI application is made: no platform plugin, no font or input setup,
    // and no display connection of Qt's own to wake the event loop.
    // Qt's own event dispatcher costs an idle supervisor less per wake-up than glib's main loop
    // (bench/idle_scale.sh). The variable that selects it is gone again before anything is
    // launched, so the server does not inherit it.
    std::vector<char*> qtArgs{argv[0], nullptr};
    int qtArgc = 1;
    const bool plainDispatcher = headless && qEnvironmentVariableIsEmpty("QT_NO_GLIB");
    if (plainDispatcher)
        qputenv("QT_NO_GLIB", "1");
    const std::unique_ptr<QCoreApplication> application =
        headless ? std::make_unique<QCoreApplication>(qtArgc, qtArgs.data())
                 : std::make_unique<QApplication>(qtArgc, qtArgs.data());
    if (plainDispatcher)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication& app = *application;
    if (probe)
        xcb_disconnect(probe);
    QCoreApplication::setApplicationName(QStringLiteral("tallowick"));
    if (!headless)
        QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    QtPumpWait wait;
    FlockInstanceLocks instances;
    LinuxOwnProcess self;
    PosixProcessLauncher processes;
    // The servers' windows are watched wherever there is a display, with or without our own window.
    std::unique_ptr<Desktop> desktop = display ? X11Desktop::open() : std::make_unique<NoDesktop>();
    InotifyFolderWatch folderWatch;
    Supervisor engine({clock, wait, registry, instances, self, processes, *desktop, &folderWatch},
                      {QCoreApplication::applicationDirPath(), currentFolder(), commandLineOf(args)});
    engine.handOver().setStartedHeadless(headlessAsked);
    engine.handOver().setResumedBy(resumedBy);
    // Tests may tick the schedule faster; what it does once per clock minute stays the same.
    if (const int tick = qEnvironmentVariableIntValue("TALLOWICK_TEST_SCHEDULE_TICK_MS"); tick > 0)
        engine.schedule().tickTimer.setInterval(tick);

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &engine, [&engine](int signalNumber) {
        // Asked again while the stop waits for the server: no more waiting.
        if (StopSignals::hurriesStop(signalNumber))
            engine.lifecycle().hurryStop();
        engine.shutDown();
    });
    QObject::connect(&engine, &Supervisor::programEnded, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);

    DesktopEditor editor;
    XdgAutostart autostart;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DialogPrompter> prompter;
    if (headless) {
        engine.desktop().setWindowless();
        // Without a window the log box is the terminal: the same bytes as Tallowick.log (control
        // characters arrive escaped, so no entry can steer the terminal).
        QObject::connect(&engine.log(), &EventLog::logged, [](const QString& line) {
            std::fprintf(stdout, "%s\n", bytesFromText(line).constData());
            std::fflush(stdout);
        });
    } else {
        window = std::make_unique<MainWindow>(
            engine, ShellServices{editor, registry, autostart, QCoreApplication::applicationFilePath()});
        prompter = std::make_unique<DialogPrompter>(window.get());
        engine.setPrompter(prompter.get());
        window->show();
    }

    g_engine = &engine;
    g_wait = &wait;
    g_nextHandler = qInstallMessageHandler(onQtMessage);

    QTimer::singleShot(0, &engine, [&engine] { engine.startUp(); });
    const int rc = app.exec();
    qInstallMessageHandler(g_nextHandler);
    g_engine = nullptr;
    engine.setPrompter(nullptr);
    return rc;
}
