// The supervisor's side of an update of the supervisor program: when the control panel raises
// the signal, record how to resume, leave the server running and close.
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
#include "supervisor/supervision/lifecycle/server_lifecycle.h"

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
    const QString path = findFile(m_context.programFolder(), QStringLiteral("tkcmdline%1.dat").arg(m_slot));
    FileStatus status;
    const std::optional<QStringList> stored = readLines(path, &status);
    if (!stored)
        m_context.errors.report(status.failure(QStringLiteral("read"), path));
    // A file that was not there has been reported by the read.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        m_context.errors.report(failureText(QStringLiteral("delete"), path, errno));
    line = (stored && !stored->isEmpty() ? stored->first() : QString()) + QLatin1Char(' ') + line;
}

std::optional<HandOverRecord> HandOver::takeRecord() const
{
    return takeHandOverRecord(m_context.programFolder(), m_slot);
}

void HandOver::checkSelfUpdate()
{
    const QString& programFolder = m_context.programFolder();
    const QString signal = findFile(programFolder, kUpdateSignalFile);
    if (m_context.ended() || m_context.closing() || !QFileInfo::exists(signal))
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

    const QString commandLine = m_commandLine.savesToWwwConfig() ? QStringLiteral("/SC LOAD") : m_context.state.commandLine();
    // No server of ours (stopped, or on a telnet host): the successor stays stopped as well.
    HandOverRecord record;
    ServerProcess* server = m_lifecycle.server();
    if (server && m_lifecycle.remotePid().isEmpty() && server->exitCode() == kExitCodeRunning)
        record = {server->pid(), server->startTime()};
    const UpdateEntry entry{m_context.instanceFolder() + QLatin1Char('/'),
                            joinArguments({programFolder + QStringLiteral("/tallowick")}) + QStringLiteral(" /UPTK")
                                + QString::number(slot) + QLatin1Char(' ')};
    QString failed = findFile(programFolder, updateCommandLineFile(slot));
    int err = writeFileAtomically(failed, crlfLines({commandLine}), FileMode::Private).err;
    if (err == 0) {
        failed = findFile(programFolder, updateLaunchRecordFile(slot));
        err = writeFileAtomically(failed, encodeHandOverRecord(record), FileMode::Shared).err;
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
    emit handedOver();
}
