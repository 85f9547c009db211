// tkcontrol: the control panel of the instances below one home folder.
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include "common/about/program_info.h"
#include "common/text/byte_text.h"
#include "common/text/folder_names.h"
#include "controlpanel/core/command_forms.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/linux_supervisors.h"
#include "controlpanel/core/panel_update.h"
#include "controlpanel/gui/main_window.h"
#include "controlpanel/gui/minimised_starts.h"
#include "platform/linux/x11_desktop.h"
#include "controlpanel/usage_text.h"

namespace {

struct Options {
    QString home;
    bool startAll = false;
    bool list = false;
    bool json = false;
    bool metrics = false;
    int waitSeconds = 15;
    bool update = false;
    QString newProgram;
    std::optional<InstanceAction> action;
    QStringList names;
    QString error;
};

Options parseOptions(const QStringList& args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--home")) {
            if (++i >= args.size())
                o.error = QStringLiteral("--home needs a folder");
            else
                o.home = args.at(i);
        } else if (a.startsWith(QLatin1String("--home="))) {
            o.home = a.mid(7);
        } else if (a == QLatin1String("--list")) {
            o.list = true;
        } else if (a == QLatin1String("--metrics")) {
            o.metrics = true;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--wait") || a.startsWith(QLatin1String("--wait="))) {
            const QString value = a.size() > 6 ? a.mid(7) : ++i < args.size() ? args.at(i) : QString();
            bool ok = false;
            o.waitSeconds = value.toInt(&ok);
            if (!ok || o.waitSeconds < 0 || o.waitSeconds > 86400)
                o.error = QStringLiteral("--wait needs a number of seconds (0 to 86400)");
        } else if (a == QLatin1String("--update")) {
            o.update = true;
            if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                o.newProgram = QFileInfo(args.at(++i)).absoluteFilePath();
        } else if (a == QLatin1String("--start") || a == QLatin1String("--stop") || a == QLatin1String("--disable")
                   || a == QLatin1String("--enable")) {
            if (o.action)
                o.error = QStringLiteral("one action at a time");
            o.action = a == QLatin1String("--start") ? InstanceAction::Start
                : a == QLatin1String("--stop")       ? InstanceAction::Stop
                : a == QLatin1String("--disable")    ? InstanceAction::Disable
                                                     : InstanceAction::Enable;
        } else if (a.toUpper().contains(QLatin1String("/START"))) {
            o.startAll = true;
        } else if (o.action && !a.startsWith(QLatin1String("--"))) {
            o.names << a;
        } else {
            o.error = QStringLiteral("unknown argument ") + terminalText(a);
        }
    }
    if (o.update && (o.list || o.action))
        o.error = QStringLiteral("--update goes alone");
    if (o.action && o.names.isEmpty())
        o.error = QStringLiteral("name at least one instance folder");
    if (o.metrics && (o.list || o.action || o.update || o.startAll))
        o.error = QStringLiteral("--metrics goes alone");
    if (o.json && !o.list)
        o.error = QStringLiteral("--json goes with --list");
    return o;
}

// The panel's own folder holds the supervisor program and the update's files. It is also the
// home folder, as long as it is a folder of the user's own and not a system one (/usr/bin).
QString defaultHome(const QString& programFolder)
{
    const bool systemFolder = programFolder.startsWith(QLatin1String("/usr/")) || programFolder == QLatin1String("/bin")
        || programFolder == QLatin1String("/sbin");
    if (!systemFolder && QFileInfo(programFolder + QStringLiteral("/tallowick")).isExecutable()
        && ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0)
        return programFolder;
    return QDir::homePath() + QStringLiteral("/servers");
}

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The window is for a person at a display; without one it would run unseen for ever. /START
// shows no window and a platform the user named is taken as given.
bool windowCanShow(bool startAll)
{
    if (startAll || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "tkcontrol: no display to show the window on (DISPLAY is not set); without one use "
                             "tkcontrol --list, --start, --stop, --disable or --enable (tkcontrol --help)\n");
        return false;
    }
    if (!X11Desktop().connected()) {
        std::fprintf(stderr, "tkcontrol: cannot reach the display %s to show the window on; without one use "
                             "tkcontrol --list, --start, --stop, --disable or --enable (tkcontrol --help)\n",
                     qgetenv("DISPLAY").constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const InfoRequest info = infoRequest(argc, argv); info != InfoRequest::None)
        return printInfo(info == InfoRequest::Help ? tkcontrolUsage() : versionText(QStringLiteral("tkcontrol")));

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << textFromBytes(argv[i]);  // a folder's name keeps its bytes, whatever the locale
    const Options options = parseOptions(args);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "tkcontrol: %s (tkcontrol --help)\n", qPrintable(options.error));
        return 1;
    }
    const bool window = !options.list && !options.metrics && !options.action && !options.update;
    if (window && !windowCanShow(options.startAll))
        return 1;

    // The window's programs get no platform from the environment, which supervisors inherit.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> qtArgs{argv[0]};
    if (window && !displayAvailable()) {
        qtArgs.push_back(platformOption);
        qtArgs.push_back(offscreen);
    }
    qtArgs.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;
    std::unique_ptr<QCoreApplication> app;
    if (window)
        app = std::make_unique<QApplication>(qtArgc, qtArgs.data());
    else
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgs.data());
    QCoreApplication::setApplicationName(QStringLiteral("tkcontrol"));

    const QString programFolder = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    const QString given = options.home.isEmpty() ? defaultHome(programFolder) : options.home;
    const QString home = canonicalFolder(given);
    struct stat homeStat {};
    if (home.isEmpty() || ::stat(bytesFromText(home).constData(), &homeStat) != 0 || !S_ISDIR(homeStat.st_mode)) {
        std::fprintf(stderr, "tkcontrol: the home folder %s does not exist\n", qPrintable(terminalText(given)));
        return 1;
    }

    // Supervisors started from the window open minimised, the update's restarts included.
    LinuxSupervisors processes;
    const std::unique_ptr<Desktop> desktop = window ? X11Desktop::open() : std::make_unique<NoDesktop>();
    MinimisedStarts supervisors(processes, *desktop);
    InstanceTable table(supervisors, waitWithEvents);
    table.setHomeFolders({home == QLatin1String("/") ? home : home + QLatin1Char('/')});
    table.setSupervisorProgram(programFolder + QStringLiteral("/tallowick"));

    // An update whose panel went is completed by the next one, and the user told.
    const std::optional<InterruptedUpdate> interrupted = completeInterruptedUpdate(supervisors, programFolder);
    if (interrupted)
        std::fprintf(stderr, "tkcontrol: %s\n", qPrintable(interruptedUpdateReport(*interrupted, terminalText)));

    if (!window) {
        table.scanFolders();
        table.readInstances();
        QTextStream out(stdout);
        QTextStream err(stderr);
        if (options.list)
            return listInstances(table, supervisors, options.json, out);
        if (options.metrics)
            return printMetrics(table, supervisors, out);
        if (options.update) {
            PanelUpdate update(table, supervisors, programFolder);
            update.setNewProgram(options.newProgram);
            return runUpdateCommand(table, update, out, err);
        }
        ActionWait wait;
        wait.timeoutMs = options.waitSeconds * 1000;
        wait.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
        wait.workingFolder = currentFolder();
        return actOnInstances(table, supervisors, *options.action, options.names, wait, out, err);
    }

    ControlPanel panel(table);
    panel.setStartAllAndExit(options.startAll);
    PanelUpdate update(table, supervisors, programFolder);
    QObject::connect(&panel, &ControlPanel::polled, &update, &PanelUpdate::poll);
    // /START ends once the supervisors it started have been minimised.
    QObject::connect(&panel, &ControlPanel::exitWanted, app.get(), [&supervisors] {
        if (supervisors.waiting() == 0)
            QCoreApplication::exit(0);
        QObject::connect(&supervisors, &MinimisedStarts::settled, [] { QCoreApplication::exit(0); });
    }, Qt::QueuedConnection);
    PanelWindow view(panel, update, home);
    panel.rescan();
    if (!options.startAll)
        view.show();
    if (interrupted && !options.startAll) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Update Tallowick"),
                                    interruptedUpdateReport(*interrupted), QMessageBox::Ok, &view);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
    panel.startUp();
    return app->exec();
}
