// Start-up: the fixed order in which an instance comes into being, and the options it takes.
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/supervisor_parts.h"

#include <limits>

#include <QScopeGuard>

#include "common/about/program_info.h"
#include "common/self_update/update_files.h"
#include "common/settings/number_text.h"
#include "common/settings/settings_file.h"
#include "common/settings/settings_record.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/instance_locks.h"
#include "platform/own_process.h"
#include "platform/prompter.h"
#include "supervisor/config/autorun_slots.h"
#include "supervisor/config/options.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/instance_folder/error_mode.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/desktop_link.h"
#include "supervisor/supervision/links/schedule_link.h"
#include "supervisor/supervision/links/web_link.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/window_check/window_check.h"

namespace {

// One entry that says every way to give a server; the example is a server this system's users
// install from their distribution.
QString nothingToRunText(const QString& instanceFolder)
{
    return QStringLiteral(
               "Nothing to run: no server command line was given. Give one in any of three ways: "
               "on the command line, after the options (tallowick /L1 /usr/games/openarena-server +set dedicated 1 +set net_port 27960 +map oa_dm1); "
               "on a RUN line of %1/wwwconfig.cfg (RUN /usr/games/openarena-server +set dedicated 1 +set net_port 27960 +map oa_dm1); "
               "or in %1/schedule.txt (a line 99 99 99 99 99 followed by the command line runs at start-up). "
               "See the user guide: %2")
        .arg(instanceFolder, guidePath());
}

template <typename T>
bool fits(double value)
{
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

}  // namespace

void Supervisor::startUp()
{
    SupervisorState& state = this->state();
    EventLog& log = this->log();
    SettingsRecord& settings = this->settings();
    ErrorReport& errors = this->errors();
    // Whether there is a log file is known only once the settings and the options are read: the
    // entries until then wait for it, so that the file holds the whole start.
    log.holdUntilOpen();
    const auto openLog = qScopeGuard([&log] { log.openFile(); });
    // The instance counts itself from the moment its window exists.
    const bool counted = m_platform.instances.acquire();
    controlFiles().start();
    desktop().startTrayRefresh();

    pacer().resetCrashList(10);
    m_platform.self.lowerOwnPriority();
    backUpErrorMode(m_platform.registry);

    m_paths.programFolder = m_startup.programFolder;
    // A signal a control panel still holds is an update under way, not a stale one.
    if (const int err = removeStaleUpdateSignal(m_paths.programFolder))
        errors.report(failureText(QStringLiteral("delete"), findFile(m_paths.programFolder, kUpdateSignalFile), err));

    state.setExpanded(false, QStringLiteral("Open"));
    commandLine().setRemoteStatusText(QStringLiteral("Tallowick Loaded - Please select an option"));

    m_paths.instanceFolder = m_startup.currentFolder;
    log.setInstanceFolder(m_paths.instanceFolder);
    // The slot's folder is the instance folder before any file is touched: the lock main() took,
    // the PID files and a server to take over all belong to it, not to the working folder.
    m_commandLine = m_startup.commandLine;
    instanceFolderFromSlot();
    if (m_paths.instanceFolder.size() > 1 && m_paths.instanceFolder.endsWith(QLatin1Char('/')))
        m_paths.instanceFolder.chop(1);
    log.setInstanceFolder(m_paths.instanceFolder);
    // Deletes every spelling: one left over would act on the new instance.
    if (const int err = removeAllSpellings(m_paths.instanceFolder, QStringLiteral("shutdown.cmd")).err)
        errors.report(failureText(QStringLiteral("delete"), findFile(m_paths.instanceFolder, QStringLiteral("shutdown.cmd")), err));
    // What an interrupted rewrite left behind (a kill -9 between write and rename).
    for (const QString& stale : removeStaleTemporaries(m_paths.instanceFolder))
        log.append(QStringLiteral("Removed unfinished file ") + stale);

    const FileStatus pidFile = m_parts->pidFiles.publishSupervisor(m_platform.self.pid());
    if (!pidFile.refused.isEmpty())
        log.append(pidFile.entry(findFile(m_paths.instanceFolder, kSupervisorPidFile)));
    else if (!pidFile.ok())
        errors.report(pidFile.failure(QStringLiteral("write"), findFile(m_paths.instanceFolder, kSupervisorPidFile)));

    state.setProgramFolderText(QStringLiteral("Tallowick: ") + m_paths.programFolder);
    state.setInstanceFolderText(QStringLiteral("Config Dir: ") + m_paths.instanceFolder);
    log.append(QStringLiteral("Started Tallowick"));
    state.setMenuStopEnabled(false);

    schedule().reload();
    settingsFile().setInstanceFolder(m_paths.instanceFolder);
    settingsFile().load();
    log.append(QStringLiteral("Tallowick V0.95b Starting up"));
    if (!counted && !m_platform.instances.unavailable().isEmpty())
        log.append(m_platform.instances.unavailable());
    wwwConfig().setInstanceFolder(m_paths.instanceFolder);
    wwwConfig().load(remoteAccess());
    m_parts->mail.takeUpQueue();
    m_platform.processes.boundOutput(m_paths.instanceFolder + QStringLiteral("/console.log"),
                                     qint64{remoteAccess().consoleLogMB} * 1024 * 1024);
    query().openSockets();
    if (remoteAccess().port > 0)
        web().start();
    web().startMetricsRecord();
    applyOptions();
    settingsFile().noteCommandLineOverrides();
    log.openFile();
    if (ended())
        return;

    state.setMinimized(settings.startMinimized == 1);
    emit desktop().trayIconWanted(true);
    state.setCaption(kVersionCaption);

    m_commandLine = commandLine().resolveLoad(m_commandLine);
    if (m_commandLine.isEmpty()) {
        const QString saved = wwwConfig().savedCommandLine(QString());
        if (!saved.isEmpty()) {
            m_commandLine = saved;
            commandLine().saveToWwwConfig();
        }
    }

    state.setLaunchLine(m_commandLine);
    state.setCommandLine(m_commandLine);

    if (m_commandLine.isEmpty() && schedule().entryCount() == 0
        && !fileExistsNoCase(m_paths.instanceFolder, QStringLiteral("wwwrotate.dat"))) {
        prompter().ask(QStringLiteral("Tallowick Info"), nothingToRunText(m_paths.instanceFolder), PromptButtons::Ok, PromptIcon::Information,
                       PromptAnswer::Ok);
        if (ended())
            return;
    }

    schedule().tickTimer.start();
    // The delay holds back a server's start; a running server that is taken over waits for nothing.
    if (settings.startupDelay > 0 && !handOver().due()) {
        lifecycle().setStartupDelay(true);
        const auto delayed = qScopeGuard([this] { lifecycle().setStartupDelay(false); });
        waitSeconds(settings.startupDelay);
        if (ended())
            return;
    }

    // Disable mode entered during the delay keeps the server stopped; leaving it starts the server.
    if (!controlFiles().disabled()) {
        // A server that a killed supervisor left running is taken over rather than doubled.
        lifecycle().allowAdoption(true);
        lifecycle().launchServer();
        lifecycle().allowAdoption(false);
    }
    if (ended())
        return;

    if (schedule().entryCount() > 0 && m_commandLine.isEmpty())
        schedule().runMissedCommand();
}

void Supervisor::applyOptions()
{
    SettingsRecord& settings = this->settings();
    QString line = m_commandLine;
    while (const std::optional<OptionToken> t = takeOption(line)) {
        handOver().noteOption(*t);
        switch (t->option) {
        case CommandOption::L0: settings.writeLogFile = 0; break;
        case CommandOption::L1: settings.writeLogFile = 1; break;
        case CommandOption::P1: settings.priority = 1; break;
        case CommandOption::P2: settings.priority = 0; break;
        case CommandOption::P3: settings.priority = 2; break;
        case CommandOption::P4: settings.priority = 3; break;
        case CommandOption::P5: settings.priority = 4; break;
        case CommandOption::P6: settings.priority = 5; break;
        case CommandOption::FR: {
            const std::optional<double> n = optionNumber(t->rest);
            if (!n || !fits<qint32>(*n))
                errors().report(t->token + (n ? QStringLiteral(": the forced restart time must be at most 2147483647 minutes")
                                              : QStringLiteral(": the forced restart time must be a number")));
            else
                settings.restartMins = static_cast<qint32>(*n);
            break;
        }
        case CommandOption::RD: {
            const std::optional<double> n = optionNumber(t->rest);
            if (!n || !fits<qint16>(*n))
                errors().report(t->token + (n ? QStringLiteral(": the restart delay must be from -32768 to 32767 seconds")
                                              : QStringLiteral(": the restart delay must be a number")));
            else
                settings.restartDelay = static_cast<qint16>(*n);
            break;
        }
        case CommandOption::DUMP: windows().dumpEveryScan(); break;
        case CommandOption::UPTK: handOver().takeSlotOption(*t, line); break;
        case CommandOption::NOS: m_parts->scheduleLink.turnReloadsOff(); break;
        case CommandOption::NR: pacer().turnRestartsOffForGood(); break;
        case CommandOption::SC: commandLine().saveToWwwConfig(); break;
        case CommandOption::SR: commandLine().saveToRegistry(t->rest); break;
        case CommandOption::SLEEP: {
            // What the wait logs is written as it comes; options after it no longer decide on the file.
            log().openFile();
            const double seconds = roundHalfEven(parseLeadingNumber(t->rest).value_or(0));
            waitSeconds(fits<qint16>(seconds) ? static_cast<int>(seconds) : 0);
            if (ended())
                return;
            break;
        }
        case CommandOption::Unknown:
            log().append(QStringLiteral("Unknown option ") + t->written + QStringLiteral(" ignored"));
            break;
        }
    }
    m_commandLine = handOver().serverCommandLine(line);
}

void Supervisor::instanceFolderFromSlot()
{
    int slot = 0;
    // A slot that is empty or names no folder leaves the working folder as the instance folder:
    // files of an instance never land in a folder made up from a broken value.
    const std::optional<QString> folder = autorun::slotFolder(m_platform.registry, m_commandLine, &slot);
    if (slot == 0)
        return;
    if (!folder) {
        errors().report(QStringLiteral("/TK%1: the autorun slot names no instance folder (the working folder is used)").arg(slot));
        return;
    }
    m_paths.instanceFolder = *folder;
    state().setInstanceFolderText(QStringLiteral("Config Dir: ") + m_paths.instanceFolder);
}
