// The supervisor's side of an update of the supervisor program: when the control panel raises
// the signal, record how to resume, leave the server running, start a successor and close.
#include "supervisor/supervision/hand_over/hand_over.h"

#include <cerrno>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "common/self_update/update_files.h"
#include "common/settings/number_text.h"
#include "common/text/arguments.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/process.h"
#include "supervisor/config/options.h"
#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/hand_over/resume_arguments.h"
#include "supervisor/supervision/hand_over/successor.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/telnet/remote_record.h"

HandOver::HandOver(const EngineContext& context, const ServerLifecycle& lifecycle, const ServerCommandLine& commandLine,
                   QObject* parent)
    : QObject(parent), m_context(context), m_lifecycle(lifecycle), m_commandLine(commandLine)
{
}

void HandOver::takeSlotOption(const OptionToken& option, QString& line)
{
    const double slot = roundHalfEven(parseLeadingNumber(option.rest).value_or(0));
    if (slot < 0 || slot > 255) {
        m_context.errors.report(option.token + QStringLiteral(": the update slot must be a number from 0 to 255"));
        return;
    }
    m_slot = static_cast<quint8>(slot);
    const QString path = findFile(m_context.programFolder(), updateCommandLineFile(m_slot));
    FileStatus status;
    const std::optional<QByteArray> bytes = readFileBytes(path, &status);
    if (!bytes)
        m_context.errors.report(status.failure(QStringLiteral("read"), path));
    // A file that was not there has been reported by the read.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        m_context.errors.report(failureText(QStringLiteral("delete"), path, errno));

    const StoredCommandLine stored = decodeResumeArguments(bytes.value_or(QByteArray()));
    ResumeArguments arguments;
    if (stored.arguments) {
        arguments = *stored.arguments;
    } else {
        // The one-line form: its options, then its command line without the blank that ended it
        // ("/SC LOAD" + " " + nothing is "LOAD", not "LOAD ").
        QString rest = stored.firstLine + QLatin1Char(' ');
        while (const std::optional<OptionToken> t = takeOption(rest))
            arguments.options << t->written;
        if (rest.endsWith(QLatin1Char(' ')))
            rest.chop(1);
        arguments.line = rest;
    }
    // The options go through the option loop like typed ones (each ends with its blank); the
    // server command line is kept apart, so no word of it is ever taken for an option.
    QString options;
    for (const QString& o : arguments.options)
        options += o + QLatin1Char(' ');
    line = options + line;
    m_resumedLine = arguments.line;
    m_headless = m_headless || arguments.headless;
}

void HandOver::noteOption(const OptionToken& option)
{
    // The slot is this update's; a start-up pause has nothing to wait for when a running server
    // is taken over.
    if (option.option != CommandOption::UPTK && option.option != CommandOption::SLEEP)
        m_options << option.written;
}

QString HandOver::serverCommandLine(const QString& rest)
{
    // Said once the options are applied: /L1 among them decides whether the log file has it.
    if (!m_resumedBy.isEmpty() && due())
        m_context.log.append(resumedEntry(m_resumedBy));
    m_resumedBy.clear();
    if (!m_resumedLine)
        return rest;
    QString line = *m_resumedLine;
    m_resumedLine.reset();
    if (!rest.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + rest;
    return line;
}

std::optional<HandOverRecord> HandOver::takeRecord() const
{
    return takeHandOverRecord(m_context.programFolder(), m_slot);
}

QByteArray HandOver::resumeArguments() const
{
    ResumeArguments arguments{m_headless, m_options, m_context.state.commandLine()};
    if (m_commandLine.savesToWwwConfig()) {
        // The RUN line stays the one saved: the successor reads it, and never writes it back.
        arguments.line = QStringLiteral("LOAD");
        bool saving = false;
        for (QString o : m_options) {
            o += QLatin1Char(' ');
            const std::optional<OptionToken> t = takeOption(o);
            saving = saving || (t && t->option == CommandOption::SC);
        }
        if (!saving)
            arguments.options << QStringLiteral("/SC");
    }
    return encodeResumeArguments(arguments);
}

HandOverRecord HandOver::launchRecord() const
{
    // No server of ours (stopped): the successor stays stopped as well.
    HandOverRecord record;
    const QString remotePid = m_lifecycle.remotePid();
    ServerProcess* server = m_lifecycle.server();
    if (!remotePid.isEmpty()) {
        record.remotePid = remotePid;
        // Its start time goes along, so the successor can prove it after a kill of its own.
        if (const std::optional<RemoteRecord> remote = readRemoteRecord(m_context.instanceFolder()); remote && remote->pid == remotePid)
            record.remoteStartTime = remote->startTime;
    } else if (server && server->exitCode() == kExitCodeRunning)
        record = {server->pid(), server->startTime(), QString(), QString()};
    return record;
}

void HandOver::startSuccessor(int slot)
{
    int err = 0;
    const StartRequest request{successorWords(m_context.programFolder(), slot), m_context.instanceFolder(), QString(),
                               PriorityClass::Normal};
    if (m_context.platform.processes.start(request, &err)) {
        m_context.log.append(QStringLiteral("Update: Tallowick restarts itself when the update is over, or within 20 s"));
        return;
    }
    m_context.log.append(QStringLiteral("Update: ") + failureText(QStringLiteral("start"), request.words.first(), err)
                         + QStringLiteral(" - the control panel has to restart this instance"));
}

void HandOver::checkSelfUpdate()
{
    const QString& programFolder = m_context.programFolder();
    const std::optional<QString> found = findExistingFile(programFolder, kUpdateSignalFile);
    if (m_context.ended() || m_context.closing() || !found || !QFileInfo::exists(*found))
        return;
    const QString& signal = *found;
    // A signal whose panel has died is left over: nobody would finish that update.
    if (!updateSignalHeld(programFolder))
        return;
    m_slot = 1;
    // Serialises the hand-overs of all supervisors; the panel withdrawing the signal meanwhile
    // (it gave up waiting) leaves this one supervising.
    const std::optional<UpdateFileLock> lock = UpdateFileLock::acquire(signal);
    if (!lock) {
        m_slot = 0;
        return;
    }
    const std::optional<int> last = readUpdateCounter(programFolder);
    if (!last || *last >= 255) {
        m_slot = 0;
        if (!m_counterAnnounced)
            m_context.log.append(QStringLiteral("Update: ") + kUpdateCounterFile
                           + QStringLiteral(" is missing or unreadable - staying in control of the server"));
        m_counterAnnounced = true;
        return;
    }
    const int slot = *last + 1;

    const UpdateEntry entry{m_context.instanceFolder() + QLatin1Char('/'),
                            joinArguments({programFolder + QStringLiteral("/tallowick")}) + QStringLiteral(" /UPTK")
                                + QString::number(slot) + QLatin1Char(' ')};
    QString failed = findFile(programFolder, updateCommandLineFile(slot));
    int err = writeFileAtomically(failed, resumeArguments(), FileMode::Private).err;
    if (err == 0) {
        failed = findFile(programFolder, updateLaunchRecordFile(slot));
        err = writeFileAtomically(failed, encodeHandOverRecord(launchRecord()), FileMode::Shared).err;
    }
    // The counter before the entry: a failed append only leaves a slot unused, never one given twice.
    if (err == 0) {
        failed = findFile(programFolder, kUpdateCounterFile);
        err = writeUpdateCounter(programFolder, slot);
    }
    if (err == 0) {
        failed = findFile(programFolder, kUpdateListFile);
        err = appendUpdateEntry(programFolder, entry);
    }
    if (err != 0) {
        m_slot = 0;
        m_context.errors.report(failureText(QStringLiteral("write"), failed, err) + QStringLiteral(" - staying in control of the server"));
        return;
    }
    m_slot = static_cast<quint8>(slot);
    m_context.log.append(QStringLiteral("Closing for an update of Tallowick: the server keeps running (slot ")
                   + QString::number(slot) + QStringLiteral(")"));
    startSuccessor(slot);
    emit handedOver();
}
