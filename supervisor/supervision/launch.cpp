// The launch: every start of the server goes through launchServer.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/text/arguments.h"
#include "common/text/command_words.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/config/server_path.h"
#include "platform/own_process.h"
#include "supervisor/supervision/hand_over.h"
#include "supervisor/supervision/pid_files.h"
#include "supervisor/supervision/priority_class.h"
#include "supervisor/supervision/supervisor.h"

namespace {

const QString kReinstallMarker = QStringLiteral("TK_REINSTALL.EXE");
const QString kRunMarker = QStringLiteral("TK_RUN.EXE");

struct LockFile {
    const char* program;
    const char* file;
};
const LockFile kCodLockFiles[] = {
    {"CODMP.EXE", "__CoDMP"}, {"COD2MP_S.EXE", "__CoD2MP_s"}, {"CODUOMP.EXE", "__coduomp"},
};

// console.log as the launch may use it. One that is refused (a FIFO, a link of another user) or
// cannot be opened is reported once; the server's output then goes nowhere.
QString consoleLogFor(const QString& folder, LogSink& log)
{
    const QString path = folder + QStringLiteral("/console.log");
    FileStatus status;
    const int fd = openForAppend(path, &status);
    if (fd >= 0) {
        ::close(fd);
        return path;
    }
    if (status.announce)
        log.append(status.entry(path));
    return status.refused.isEmpty() ? path : QString();
}

}  // namespace

void Supervisor::launchServer()
{
    QString line = expandKeywords(m_state.commandLine());
    m_state.setLaunchLine(line);
    auto setLine = [&](const QString& text) {
        line = text;
        m_state.setLaunchLine(line);
    };

    if (++m_launching > 1)
        return;
    if (runHooks(QStringLiteral("PRESTART")) > 0) {
        int wait = 5;
        Sleep(wait);
    }
    if (m_ended)
        return;

    unansweredQueries = 0;
    replyCount = 0;
    tickCount = 0;
    frozenCount = 0;
    forcedRestartMins = 0;

    enterServerFolder();
    line = m_state.launchLine();
    if (line.isEmpty()) {
        m_launching = 0;
        return;
    }

    // A server left running (a self-update, a supervisor that was killed) is taken over instead of
    // started; its folder and lock files are the running server's own and stay as they are.
    bool resumed = false;
    if (updateSlot > 0) {
        resumed = true;
        m_exitNotifier.reset();
        m_server.reset();
        const std::optional<HandOverRecord> record = takeHandOverRecord(m_programFolder, updateSlot);
        if (record && record->pid == 0) {
            // The predecessor had no server running: this one stays stopped as well.
            updateSlot = 0;
            m_log.append(QStringLiteral("Resumed without a server: none was running at the update"));
            m_state.setStatusText(QStringLiteral("Program Stopped"));
            m_launching = 0;
            return;
        }
        if (!record)
            m_errors.report(QStringLiteral("Cannot resume: the hand-over record prog%1.dat in %2 is missing or malformed")
                                .arg(updateSlot)
                                .arg(m_programFolder));
        else
            m_server = m_platform.processes.adopt(record->pid, record->startTime);
        serverPid = record ? record->pid : 0;
    } else if (m_mayAdopt) {
        resumed = adoptRecordedServer();
    }
    m_mayAdopt = false;

    // A server on a Linux host has no local folder: no lock files, no run marker, no local start.
    const bool remote = isLinuxCommandLine(line);
    if (!resumed) {
        if (const qsizetype at = line.toUpper().indexOf(kReinstallMarker); at >= 0) {
            // Only the folder this very line names is wiped, never one left over from an earlier launch.
            const bool namesFolder = serverFolderOf(line, m_instanceFolder).has_value();
            if (!namesFolder)
                m_log.append(QStringLiteral("Reinstall refused: the command line names no server folder"));
            if (!namesFolder || !wipeServerFolder(QString())) {
                m_state.setStatusText(QStringLiteral("Error Starting Program"));
                m_launching = 0;
                return;
            }
            // Refill the server folder from the folder named after the marker.
            QString source = line.mid(at + kReinstallMarker.size()).trimmed();
            if (!source.endsWith(QLatin1Char('/')))
                source += QLatin1Char('/');
            setLine(joinArguments({QStringLiteral("cp"), QStringLiteral("-a"), QStringLiteral("-f"), source + QLatin1Char('.'),
                                   QStringLiteral(".")}));
        }

        for (const LockFile& lock : kCodLockFiles) {
            if (remote || !runsProgram(line, QLatin1String(lock.program)))
                continue;
            const QString name = QLatin1String(lock.file);
            const QString path = findFile(QDir::currentPath(), name);
            if (QFile::exists(path)) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
                if (::unlink(QFile::encodeName(path).constData()) != 0)
                    m_errors.report(failureText(QStringLiteral("delete"), path, errno));
                m_log.append(serverFolder + name + QStringLiteral(" - found and removed"));
                int wait = 1;
                Sleep(wait);
                if (m_ended)
                    return;
            } else {
                m_log.append(serverFolder + name + QStringLiteral(" - not found"));
            }
        }
    }

    const QString upper = line.toUpper();
    const int mode = m_settings.serverWindowMode;
    if (mode == 1 || mode == 2) {
        if (upper.contains(QLatin1String("NWSERVER.EXE")))
            m_log.append(QStringLiteral("WARNING: NWServer starting Minimized/Hidden may not work - change in tallowick config"));
        if (upper.contains(QLatin1String("FEARSERVER.EXE")))
            m_log.append(QStringLiteral("WARNING: Fearserver.exe starting Minimized/Hidden may not work - change in tallowick config"));
    }
    if (mode == 1 && upper.contains(QLatin1String("NWSERVER.EXE")))
        m_log.append(QStringLiteral("WARNING: NWServer may not work starting minimized - change in tallowick config"));

    if (line.toUpper().contains(QLatin1String(".BAT")))
        m_log.append(QStringLiteral("WARNING: .BAT files will not work correctly, try only run .EXE & .COM files"));
    if (runsProgram(line, QStringLiteral("ZELT.EXE")) && !line.toUpper().contains(QLatin1String("-CONSOLE")))
        setLine(line + QStringLiteral(" -console"));
    if (line.toUpper().contains(QLatin1String("BF2CCD.EXE")) && !line.toUpper().contains(QLatin1String("-NOQUITPROMPTS")))
        setLine(line + QStringLiteral(" -noquitprompts"));
    if (runsProgram(line, QStringLiteral("SRCDS.EXE")) && !line.toUpper().contains(QLatin1String("-CONSOLE")))
        setLine(line + QStringLiteral(" -console"));
    if (line.toUpper().contains(QLatin1String("STEAM.EXE")))
        m_log.append(QStringLiteral("WARNING: steam.exe will not work correctly. Stand alone servers required for correct operation. (these are a free download)"));

    bool lookInServerFolder = false;
    if (const qsizetype at = line.toUpper().indexOf(kRunMarker); at >= 0 && !remote) {
        m_log.append(QStringLiteral("Path set to: ") + QDir::currentPath());
        QString rest = line.mid(at + kRunMarker.size() + 1);
        while (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
        if (rest.startsWith(QLatin1Char('.')))
            rest = QDir::currentPath() + QLatin1Char('/') + rest;
        setLine(rest);
        lookInServerFolder = true;
    }

    // Read once per launch: our own rights, limits and processors do not change while a server
    // runs. What an adopted server was given is not known: its first cycle applies it all.
    m_canRaisePriority = m_platform.processes.canRaisePriority();
    systemMask = m_platform.processes.systemAffinity();
    m_appliedPriority.reset();
    processMask = 0;
    if (resumed) {
        // Taken over above.
    } else if (remote) {
        // The id of a process on another host is no local pid: PROCESS.PID says 0, and an ended
        // local server of an earlier line is no server of this one.
        m_exitNotifier.reset();
        m_server.reset();
        serverPid = 0;
        startRemote(line);
    } else {
        if (heldBackCommandLine.isEmpty() && !remoteAccess.preRun.isEmpty()) {
            heldBackCommandLine = line;
            setLine(remoteAccess.preRun);
        } else if (!heldBackCommandLine.isEmpty()) {
            setLine(heldBackCommandLine);
            heldBackCommandLine.clear();
        }

        QString text = line;
        if (text.startsWith(QLatin1Char('.')))
            text = m_instanceFolder + QLatin1Char('/') + text;
        bool soft = m_settings.softStartOff == 0 || m_settings.priority == 1;
        // Without the right to raise priorities an idle start would stay idle for good.
        if (soft && m_settings.priority != 1 && !m_canRaisePriority) {
            soft = false;
            m_log.append(QStringLiteral("Soft start skipped: raising the priority later needs CAP_SYS_NICE"));
        }
        // A code outside 0 to 5 fails the start, soft start or not: the class to raise to is unknown.
        const std::optional<PriorityClass> configured = priorityClassOf(m_settings.priority);
        const std::optional<PriorityClass> priority = configured && soft ? PriorityClass::Idle : configured;
        std::optional<QStringList> words = splitCommandWords(text);
        // A program named without a folder after the run marker is looked for in the server
        // folder first, then in PATH.
        if (lookInServerFolder && words && !words->isEmpty() && !words->first().contains(QLatin1Char('/'))) {
            const QFileInfo local(QDir::current(), words->first());
            if (local.isFile() && local.isExecutable())
                (*words)[0] = local.absoluteFilePath();
        }
        int err = 0;
        std::unique_ptr<ServerProcess> started;
        if (!words || words->isEmpty())
            err = EINVAL;
        else if (!priority)
            err = EINVAL;
        else
            started = m_platform.processes.start(
                {*words, QDir::currentPath(), consoleLogFor(m_instanceFolder, m_log), *priority}, &err);
        if (!started) {
            const QStringList entries{
                QStringLiteral("Unable to start ") + text + QStringLiteral(" Please check command line"),
                QStringLiteral("Start failed: ")
                    + (!words ? QStringLiteral("unbalanced quotes in the command line")
                       : !priority ? QStringLiteral("priority code is not 0 to 5")
                                   : QString::fromLocal8Bit(std::strerror(err)))};
            // Tried again at every cycle (a program put back later is started); each cause is
            // logged once, not once per try.
            if (entries.join(QLatin1Char('\n')) != m_lastStartFailure) {
                m_lastStartFailure = entries.join(QLatin1Char('\n'));
                for (const QString& entry : entries)
                    m_log.append(entry);
            }
            m_state.setStatusText(QStringLiteral("Error Starting Program"));
            m_retryStart = true;
            cycleTimer.setInterval(m_settings.checkIntervalMs);
            cycleTimer.start();
            m_launching = 0;
            return;
        }
        m_lastStartFailure.clear();
        m_exitNotifier.reset();
        m_server = std::move(started);
        serverPid = m_server->pid();
        m_priorityWarned = false;
        m_affinityWarned = false;
        m_appliedPriority = priority;
        processMask = systemMask;  // a child starts on the processors we run on
        warnRefusedOnce(m_priorityWarned, QStringLiteral("Priority change refused: "), m_server->setPriority(*priority));
    }

    // Recorded before anything else can see the server, so a supervisor killed from here on
    // leaves a server the next one can take over.
    m_retryStart = false;
    m_serverAdopted = resumed;
    m_launchClock.start();
    m_serverRanMs = -1;
    writeLaunchRecord();

    runHooks(QStringLiteral("start"));
    m_state.setMenuStartEnabled(false);
    m_state.setMenuStopEnabled(true);
    m_state.setCaption(QStringLiteral("Tallowick V0.95b->") + maskSecrets(line));
    launchedCommandLine = line;
    m_state.setStatusText(QStringLiteral("Program Starting"));
    lblStillRunning = QStringLiteral("Still running....");

    cycleTimer.setInterval(m_settings.checkIntervalMs);
    cycleTimer.start();
    runtimeLimitTimer.setInterval(60000);
    if (m_settings.restartMins != 0)
        runtimeLimitTimer.start();
    else
        runtimeLimitTimer.stop();

    m_log.append((resumed ? QStringLiteral("Resumed ") : QStringLiteral("Started ")) + expandKeywords(line));
    if (resumed)
        updateSlot = 0;

    m_windowModeApplied = resumed;
    watchServerExit();
    applyAffinity();
    m_launching = 0;
}

void Supervisor::runUnsupervised()
{
    const QString line = m_state.launchLine();
    if (line.isEmpty())
        return;
    const std::optional<QStringList> words = splitCommandWords(line);
    int err = EINVAL;
    std::unique_ptr<ServerProcess> started;
    if (words && !words->isEmpty())
        started = m_platform.processes.start(
            {*words, QDir::currentPath(), consoleLogFor(m_instanceFolder, m_log), PriorityClass::Normal}, &err);
    if (!started) {
        m_prompter->ask(QString(), failureText(QStringLiteral("start"), maskSecrets(line), err),
                        PromptButtons::Ok, PromptIcon::Exclamation, PromptAnswer::Ok);
        return;
    }
    // Started without supervision: the watchdog is not armed for it.
    m_exitNotifier.reset();
    m_server = std::move(started);
    serverPid = m_server->pid();
    lblStillRunning.clear();
}

bool Supervisor::adoptRecordedServer()
{
    const std::optional<ServerLaunchRecord> record = readServerLaunchRecord(m_instanceFolder);
    // Only a record made for this very folder during this boot; the start time proves the pid.
    if (!record || record->instanceFolder != m_instanceFolder || record->bootId != m_platform.self.bootId())
        return false;
    std::unique_ptr<ServerProcess> adopted = m_platform.processes.adopt(record->pid, record->startTime);
    if (!adopted)
        return false;
    m_exitNotifier.reset();
    m_server = std::move(adopted);
    serverPid = m_server->pid();
    return true;
}

void Supervisor::writeLaunchRecord()
{
    if (!m_server || linuxMode())
        return;
    writeServerLaunchRecord(m_instanceFolder, {m_server->pid(), m_server->startTime(), m_instanceFolder,
                                               m_platform.self.bootId()});
}

void Supervisor::removeLaunchRecord()
{
    deleteServerLaunchRecord(m_instanceFolder);
}
