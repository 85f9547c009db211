// The launch: every start of the server goes through ServerLifecycle::launchServer.
#include "supervisor/supervision/lifecycle/server_lifecycle.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/settings/settings_record.h"
#include "common/text/arguments.h"
#include "common/text/command_words.h"
#include "common/text/folder_names.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/event_wait.h"
#include "platform/own_process.h"
#include "platform/prompter.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/config/server_path.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "supervisor/supervision/lifecycle/resource_limits.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/telnet/telnet_client.h"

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

void ServerLifecycle::launchServer()
{
    SupervisorState& state = m_context.state;
    EventLog& log = m_context.log;
    const SettingsRecord& settings = m_context.settings;
    QString line = expandKeywords(state.commandLine());
    state.setLaunchLine(line);
    auto setLine = [&](const QString& text) {
        line = text;
        state.setLaunchLine(line);
    };

    if (++m_launching > 1)
        return;
    if (m_parts.schedule.runHooks(QStringLiteral("PRESTART")) > 0)
        m_context.waitSeconds(5);
    if (m_context.ended())
        return;

    m_parts.query.resetForLaunch();
    m_parts.watchdog.resetForLaunch();
    m_parts.pacer.resetRuntime();

    enterServerFolder();
    line = state.launchLine();
    if (line.isEmpty()) {
        m_launching = 0;
        return;
    }

    // A server left running (a self-update, a supervisor that was killed) is taken over instead of
    // started; its folder and lock files are the running server's own and stay as they are.
    bool resumed = false;
    m_adoptedLine.clear();
    if (m_parts.handOver.due()) {
        resumed = true;
        m_parts.watchdog.forgetServerExit();
        m_server.reset();
        const std::optional<HandOverRecord> record = m_parts.handOver.takeRecord();
        if (record && record->pid == 0 && !record->remotePid.isEmpty()) {
            // A server on a Linux host: the watchdog's checks go to it from now on.
            m_parts.telnet.resumeProcess(record->remotePid, record->remoteStartTime, line);
            log.append(QStringLiteral("Linux: process id ") + record->remotePid);
        } else if (record && record->pid == 0) {
            // The predecessor had no server running: this one stays stopped as well.
            m_parts.handOver.done();
            log.append(QStringLiteral("Resumed without a server: none was running at the update"));
            state.setStatusText(QStringLiteral("Program Stopped"));
            m_launching = 0;
            return;
        }
        if (!record)
            m_context.errors.report(QStringLiteral("Cannot resume: the hand-over record prog%1.dat in %2 is missing or malformed")
                                        .arg(m_parts.handOver.slot())
                                        .arg(m_context.programFolder()));
        else if (record->remotePid.isEmpty())
            m_server = m_context.platform.processes.adopt(record->pid, record->startTime, recordedTreeMark(*record));
        m_pid = record ? record->pid : 0;
    } else if (m_mayAdopt) {
        resumed = adoptRecordedServer();
    }
    m_mayAdopt = false;

    // A server on a Linux host has no local folder: no lock files, no run marker, no local start.
    const bool remoteLine = isLinuxCommandLine(line);
    if (!resumed) {
        if (const qsizetype at = line.toUpper().indexOf(kReinstallMarker); at >= 0) {
            // Only the folder this very line names is wiped, never one left over from an earlier launch.
            const bool namesFolder = serverFolderOf(line, m_context.instanceFolder()).has_value();
            if (!namesFolder)
                log.append(QStringLiteral("Reinstall refused: the command line names no server folder"));
            if (!namesFolder || !wipeServerFolder()) {
                state.setStatusText(QStringLiteral("Error Starting Program"));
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
            if (remoteLine || !runsProgram(line, QLatin1String(lock.program)))
                continue;
            const QString name = QLatin1String(lock.file);
            const QString path = findFile(currentFolder(), name);
            if (QFile::exists(path)) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
                if (::unlink(QFile::encodeName(path).constData()) != 0)
                    m_context.errors.report(failureText(QStringLiteral("delete"), path, errno));
                log.append(m_serverFolder + name + QStringLiteral(" - found and removed"));
                m_context.waitSeconds(1);
                if (m_context.ended())
                    return;
            } else {
                log.append(m_serverFolder + name + QStringLiteral(" - not found"));
            }
        }
    }

    const QString upper = line.toUpper();
    const int mode = settings.serverWindowMode;
    if (mode == 1 || mode == 2) {
        if (upper.contains(QLatin1String("NWSERVER.EXE")))
            log.append(QStringLiteral("WARNING: NWServer starting Minimized/Hidden may not work - change in tallowick config"));
        if (upper.contains(QLatin1String("FEARSERVER.EXE")))
            log.append(QStringLiteral("WARNING: Fearserver.exe starting Minimized/Hidden may not work - change in tallowick config"));
    }
    if (mode == 1 && upper.contains(QLatin1String("NWSERVER.EXE")))
        log.append(QStringLiteral("WARNING: NWServer may not work starting minimized - change in tallowick config"));

    if (line.toUpper().contains(QLatin1String(".BAT")))
        log.append(QStringLiteral("WARNING: a .BAT file will not work correctly here: run a program or a shell script instead"));
    if (runsProgram(line, QStringLiteral("ZELT.EXE")) && !line.toUpper().contains(QLatin1String("-CONSOLE")))
        setLine(line + QStringLiteral(" -console"));
    if (line.toUpper().contains(QLatin1String("BF2CCD.EXE")) && !line.toUpper().contains(QLatin1String("-NOQUITPROMPTS")))
        setLine(line + QStringLiteral(" -noquitprompts"));
    if (runsProgram(line, QStringLiteral("SRCDS.EXE")) && !line.toUpper().contains(QLatin1String("-CONSOLE")))
        setLine(line + QStringLiteral(" -console"));
    if (line.toUpper().contains(QLatin1String("STEAM.EXE")))
        log.append(QStringLiteral("WARNING: steam.exe will not work correctly. Stand alone servers required for correct operation. (these are a free download)"));

    bool lookInServerFolder = false;
    if (const qsizetype at = line.toUpper().indexOf(kRunMarker); at >= 0 && !remoteLine) {
        log.append(QStringLiteral("Path set to: ") + currentFolder());
        QString rest = line.mid(at + kRunMarker.size() + 1);
        while (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
        if (rest.startsWith(QLatin1Char('.')))
            rest = currentFolder() + QLatin1Char('/') + rest;
        setLine(rest);
        lookInServerFolder = true;
    }

    // What runs is the line it was started with: the entry, the query and the record name that
    // one, and the new line waits for the next start.
    const bool lineDiffers = resumed && !m_adoptedLine.isEmpty() && m_adoptedLine != line;
    if (lineDiffers)
        setLine(m_adoptedLine);

    m_parts.limits.beginLaunch();
    if (resumed) {
        // Taken over above.
    } else if (remoteLine) {
        // The id of a process on another host is no local pid: PROCESS.PID says 0, and an ended
        // local server of an earlier line is no server of this one.
        m_parts.watchdog.forgetServerExit();
        m_server.reset();
        m_pid = 0;
        m_parts.telnet.startRemote(line);
        // A server this folder left on the host (a supervisor that was killed) is taken over, not
        // started twice: the host is given a while to say whether it still runs.
        const Clock& clock = m_context.platform.clock;
        const QDateTime until = clock.now().addMSecs(TelnetClient::kResumeWaitMs);
        while (m_parts.telnet.resumeUnderWay() && !m_context.ended() && clock.now() < until)
            m_context.platform.wait.waitWithEvents(100);
        if (m_context.ended())
            return;
        resumed = m_parts.telnet.tookOverRecorded();
    } else {
        if (m_lineAfterPreRun.isEmpty() && !m_context.remoteAccess.preRun.isEmpty()) {
            m_lineAfterPreRun = line;
            setLine(m_context.remoteAccess.preRun);
        } else if (!m_lineAfterPreRun.isEmpty()) {
            setLine(m_lineAfterPreRun);
            m_lineAfterPreRun.clear();
        }
        if (!spawnLocal(line, lookInServerFolder)) {
            m_launching = 0;
            return;
        }
    }

    // Recorded before anything else can see the server, so a supervisor killed from here on
    // leaves a server the next one can take over.
    m_retryStart = false;
    m_adopted = resumed;
    m_launchClock.start();
    m_serverRanMs = -1;
    m_endLogged = false;
    // A new server names its own map at its first answer; the last one's is no longer true.
    state.setReportedMap(QString());
    recordLaunch(line);

    m_parts.schedule.runHooks(QStringLiteral("start"));
    state.setMenuStartEnabled(false);
    state.setMenuStopEnabled(true);
    state.setCaption(QStringLiteral("Tallowick V0.95b->") + maskSecrets(line));
    m_parts.commandLine.setLaunched(line);
    state.setStatusText(QStringLiteral("Program Starting"));

    m_parts.watchdog.arm();
    m_parts.pacer.armRuntimeLimit();

    log.append((resumed ? QStringLiteral("Resumed ") : QStringLiteral("Started ")) + maskSecrets(expandKeywords(line))
               + (lineDiffers ? QStringLiteral("; the new command line applies at the next start") : QString()));
    if (resumed)
        m_parts.handOver.done();

    m_parts.windows.serverLaunched(resumed);
    m_parts.watchdog.watchServerExit();
    applyAffinity();
    m_launching = 0;
}

void ServerLifecycle::applyAffinity()
{
    if (m_server && m_pid != 0)
        m_parts.limits.applyAffinity(*m_server, m_parts.watchdog.cycles(), m_parts.commandLine.launched());
}

bool ServerLifecycle::spawnLocal(QString& line, bool lookInServerFolder)
{
    SupervisorState& state = m_context.state;
    QString text = line;
    if (text.startsWith(QLatin1Char('.')))
        text = m_context.instanceFolder() + QLatin1Char('/') + text;
    bool soft = false;
    const std::optional<PriorityClass> priority = m_parts.limits.launchPriority(soft);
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
        started = m_context.platform.processes.start(
            {*words, currentFolder(), consoleLogFor(m_context.instanceFolder(), m_context.log), *priority}, &err);
    if (!started) {
        const QStringList entries{
            QStringLiteral("Unable to start ") + maskSecrets(text) + QStringLiteral(" Please check command line"),
            QStringLiteral("Start failed: ")
                + (!words ? QStringLiteral("unbalanced quotes in the command line")
                   : !priority ? QStringLiteral("priority code is not 0 to 5")
                               : QString::fromLocal8Bit(std::strerror(err)))};
        // Tried again at every cycle (a program put back later is started); each cause is
        // logged once, not once per try.
        if (entries.join(QLatin1Char('\n')) != m_lastStartFailure) {
            m_lastStartFailure = entries.join(QLatin1Char('\n'));
            for (const QString& entry : entries)
                m_context.log.append(entry);
        }
        state.setStatusText(QStringLiteral("Error Starting Program"));
        m_retryStart = true;
        m_parts.watchdog.arm();
        return false;
    }
    m_lastStartFailure.clear();
    m_parts.watchdog.forgetServerExit();
    m_server = std::move(started);
    m_pid = m_server->pid();
    m_parts.limits.started(*m_server, *priority);
    return true;
}

void ServerLifecycle::runUnsupervised()
{
    const QString line = m_context.state.launchLine();
    if (line.isEmpty())
        return;
    const std::optional<QStringList> words = splitCommandWords(line);
    int err = EINVAL;
    std::unique_ptr<ServerProcess> started;
    if (words && !words->isEmpty())
        started = m_context.platform.processes.start(
            {*words, currentFolder(), consoleLogFor(m_context.instanceFolder(), m_context.log), PriorityClass::Normal}, &err);
    if (!started) {
        m_context.prompter().ask(QString(), failureText(QStringLiteral("start"), maskSecrets(line), err), PromptButtons::Ok,
                                 PromptIcon::Exclamation, PromptAnswer::Ok);
        return;
    }
    // Started without supervision: the watchdog is not armed for it.
    m_parts.watchdog.forgetServerExit();
    m_server = std::move(started);
    m_pid = m_server->pid();
}

bool ServerLifecycle::adoptRecordedServer()
{
    const std::optional<ServerLaunchRecord> record = m_parts.pidFiles.recordedLaunch();
    // Only a record made for this very folder during this boot; the start time proves the pid.
    if (!record || record->instanceFolder != m_context.instanceFolder()
        || record->bootId != m_context.platform.self.bootId())
        return false;
    std::unique_ptr<ServerProcess> adopted =
        m_context.platform.processes.adopt(record->pid, record->startTime, record->treeMark);
    if (!adopted)
        return false;
    m_parts.watchdog.forgetServerExit();
    m_server = std::move(adopted);
    m_pid = m_server->pid();
    // A record of an older version names no line: the current one is taken as what runs.
    m_adoptedLine = record->commandLine;
    return true;
}

QString ServerLifecycle::recordedTreeMark(const HandOverRecord& handedOver) const
{
    // The hand-over names the process; the launch record, when it names the same one, knows
    // what its tree carries.
    const std::optional<ServerLaunchRecord> launch = m_parts.pidFiles.recordedLaunch();
    if (launch && launch->pid == handedOver.pid && launch->startTime == handedOver.startTime)
        return launch->treeMark;
    return QString();
}

void ServerLifecycle::recordLaunch(const QString& line)
{
    if (!m_server || remote())
        return;
    m_parts.pidFiles.recordLaunch({m_server->pid(), m_server->startTime(), m_context.instanceFolder(),
                                   m_context.platform.self.bootId(), m_server->treeMark(), line});
}

QString ServerLifecycle::remotePid() const
{
    return m_parts.telnet.processId();
}

bool ServerLifecycle::remote() const
{
    return !remotePid().isEmpty() || m_parts.telnet.startPending();
}
