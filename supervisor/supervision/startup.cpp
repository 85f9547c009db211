// Start-up: the fixed order in which an instance comes into being.
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>

#include "common/about/program_info.h"
#include "common/self_update/update_files.h"
#include "common/text/text_files.h"
#include "platform/instance_locks.h"
#include "platform/own_process.h"
#include "platform/prompter.h"
#include "platform/registry_store.h"
#include "supervisor/supervision/error_mode.h"
#include "supervisor/supervision/pid_files.h"
#include "supervisor/supervision/supervisor.h"

namespace {

// The example is a server this system's users install from their distribution.
QString infoText()
{
    return QStringLiteral(
               "Tallowick can automatically start your server from the command line.\r\r"
               "ie: tallowick /L1 /srv/oa/ioq3ded +set dedicated 1 +map oa_dm1\r"
               "would start up the OpenArena dedicated server on the map oa_dm1\r\r"
               "Advanced users can also store comand line in a rotate file, schedule.txt or wwwconfig.cfg (see the user guide: %1)")
        .arg(guidePath());
}

// Deletes every spelling of `name` in `folder`: one left over would act on the new instance.
int removeIfPresent(const QString& folder, const QString& name)
{
    return removeAllSpellings(folder, name).err;
}

}  // namespace

void Supervisor::startUp()
{
    // The instance counts itself from the moment its window exists.
    const bool counted = m_platform.instances.acquire();
    controlFileTimer.start();
    watchControlFolder();
    if (showsTray)
        trayTimer.start();

    createCrashTimes(10);
    m_platform.self.lowerOwnPriority();
    backUpErrorMode(m_platform.registry);

    m_programFolder = m_startup.programFolder;
    // A signal a control panel still holds is an update under way, not a stale one.
    if (const int err = removeStaleUpdateSignal(m_programFolder))
        m_errors.report(failureText(QStringLiteral("delete"), findFile(m_programFolder, kUpdateSignalFile), err));

    m_state.setExpanded(false, QStringLiteral("Open"));
    remoteStatusText = QStringLiteral("Tallowick Loaded - Please select an option");
    remoteStatusNumber = 0;

    m_instanceFolder = m_startup.currentFolder;
    m_log.setInstanceFolder(m_instanceFolder);
    if (const int err = removeIfPresent(m_instanceFolder, QStringLiteral("shutdown.cmd")))
        m_errors.report(failureText(QStringLiteral("delete"), findFile(m_instanceFolder, QStringLiteral("shutdown.cmd")), err));
    // What an interrupted rewrite left behind (a kill -9 between write and rename).
    for (const QString& stale : removeStaleTemporaries(m_instanceFolder))
        m_log.append(QStringLiteral("Removed unfinished file ") + stale);

    m_pidFileFolder = m_instanceFolder;
    const FileStatus pidFile = writeSupervisorPidFile(m_instanceFolder, m_platform.self.pid(), m_instanceFolder);
    if (!pidFile.refused.isEmpty())
        m_log.append(pidFile.entry(findFile(m_instanceFolder, kSupervisorPidFile)));
    else if (!pidFile.ok())
        m_errors.report(pidFile.failure(QStringLiteral("write"), findFile(m_instanceFolder, kSupervisorPidFile)));

    m_state.setProgramFolderText(QStringLiteral("Tallowick: ") + m_programFolder);
    m_state.setInstanceFolderText(QStringLiteral("Config Dir: ") + m_instanceFolder);
    m_log.append(QStringLiteral("Started Tallowick"));
    m_state.setMenuStopEnabled(false);

    m_commandLine = m_startup.commandLine;
    instanceFolderFromSlot();
    if (m_instanceFolder.endsWith(QLatin1Char('/')))
        m_instanceFolder.chop(1);
    m_log.setInstanceFolder(m_instanceFolder);

    reload();
    m_settingsFile.setInstanceFolder(m_instanceFolder);
    m_settingsFile.load();
    m_log.append(QStringLiteral("Tallowick V0.95b Starting up"));
    if (!counted && !m_platform.instances.unavailable().isEmpty())
        m_log.append(m_platform.instances.unavailable());
    m_www.setInstanceFolder(m_instanceFolder);
    m_www.load(remoteAccess);
    m_platform.processes.boundOutput(m_instanceFolder + QStringLiteral("/console.log"),
                                     qint64{remoteAccess.consoleLogMB} * 1024 * 1024);
    openSockets(QString());
    if (remoteAccess.port > 0)
        startWebServer();
    applyOptions();
    if (m_ended)
        return;

    m_state.setMinimized(m_settings.startMinimized == 1);
    emit trayIconWanted(true);
    m_state.setCaption(kVersionCaption);

    if (m_commandLine.toUpper() == QLatin1String("LOAD") && !registryAutosaveName.isEmpty())
        m_commandLine = m_platform.registry.readValue(QStringLiteral("Software\\tallowick"), registryAutosaveName)
                            .value_or(QString());
    if (m_commandLine.toUpper() == QLatin1String("LOAD") && wwwconfigAutosave)
        m_commandLine = m_www.savedCommandLine(QString());
    if (m_commandLine.isEmpty()) {
        const QString saved = m_www.savedCommandLine(QString());
        if (!saved.isEmpty()) {
            m_commandLine = saved;
            wwwconfigAutosave = true;
        }
    }

    m_state.setLaunchLine(m_commandLine);
    m_state.setCommandLine(m_commandLine);

    if (m_commandLine.isEmpty() && scheduleEntryCount() == 0
        && !fileExistsNoCase(m_instanceFolder, QStringLiteral("wwwrotate.dat"))) {
        m_prompter->ask(QStringLiteral("Tallowick Info"), infoText(), PromptButtons::Ok, PromptIcon::Information,
                        PromptAnswer::Ok);
        if (m_ended)
            return;
    }

    m_schedule->tickTimer.start();
    if (m_settings.startupDelay > 0) {
        const QScopedValueRollback<bool> delaying(m_startupDelay, true);
        int delay = m_settings.startupDelay;
        Sleep(delay);
        if (m_ended)
            return;
    }

    // Disable mode entered during the delay keeps the server stopped; leaving it starts the server.
    if (disableMode == 0) {
        // A server that a killed supervisor left running is taken over rather than doubled.
        m_mayAdopt = true;
        launchServer();
        m_mayAdopt = false;
    }
    if (m_ended)
        return;

    if (scheduleEntryCount() > 0 && m_commandLine.isEmpty()) {
        const QString command = latestMissedCommand();
        if (!command.isEmpty())
            executeCommand(command);
    }
}
