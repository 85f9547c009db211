// The supervisor's side of an update of the supervisor program: when the control panel raises
// the signal, record how to resume, leave the server running and close.
#include <cerrno>

#include <QFileInfo>

#include "common/self_update/update_files.h"
#include "common/text/arguments.h"
#include "common/text/text_files.h"
#include "supervisor/supervision/hand_over.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::checkSelfUpdate()
{
    const QString signal = findFile(m_programFolder, kUpdateSignalFile);
    if (m_ended || m_closing || !QFileInfo::exists(signal))
        return;
    updateSlot = 1;
    // Serialises the hand-overs of all supervisors; the panel withdrawing the signal meanwhile
    // (it gave up waiting) leaves this one supervising.
    const std::optional<UpdateFileLock> lock = UpdateFileLock::acquire(signal);
    if (!lock) {
        updateSlot = 0;
        return;
    }
    const std::optional<int> last = readUpdateCounter(m_programFolder);
    if (!last || *last >= 255) {
        updateSlot = 0;
        if (!m_updateCounterAnnounced)
            m_log.append(QStringLiteral("Update: ") + kUpdateCounterFile
                           + QStringLiteral(" is missing or unreadable - staying in control of the server"));
        m_updateCounterAnnounced = true;
        return;
    }
    const int slot = *last + 1;

    const QString commandLine = wwwconfigAutosave ? QStringLiteral("/SC LOAD") : m_state.commandLine();
    // No server of ours (stopped, or on a telnet host): the successor stays stopped as well.
    HandOverRecord record;
    if (m_server && linuxPid().isEmpty() && m_server->exitCode() == kStillActive)
        record = {m_server->pid(), m_server->startTime()};
    const UpdateEntry entry{m_instanceFolder + QLatin1Char('/'),
                            joinArguments({m_programFolder + QStringLiteral("/tallowick")}) + QStringLiteral(" /UPTK")
                                + QString::number(slot) + QLatin1Char(' ')};
    QString failed = findFile(m_programFolder, updateCommandLineFile(slot));
    int err = writeFileAtomically(failed, crlfLines({commandLine}), FileMode::Private).err;
    if (err == 0) {
        failed = findFile(m_programFolder, updateLaunchRecordFile(slot));
        err = writeFileAtomically(failed, encodeHandOverRecord(record), FileMode::Shared).err;
    }
    // The counter before the entry: a failed append only leaves a slot unused, never one given twice.
    if (err == 0) {
        failed = findFile(m_programFolder, kUpdateCounterFile);
        err = writeUpdateCounter(m_programFolder, slot);
    }
    if (err == 0) {
        failed = findFile(m_programFolder, kUpdateListFile);
        err = appendUpdateEntry(m_programFolder, entry);
    }
    if (err != 0) {
        updateSlot = 0;
        m_errors.report(failureText(QStringLiteral("write"), failed, err) + QStringLiteral(" - staying in control of the server"));
        return;
    }
    updateSlot = static_cast<quint8>(slot);
    m_log.append(QStringLiteral("Closing for an update of Tallowick: the server keeps running (slot ")
                   + QString::number(slot) + QStringLiteral(")"));
    closeOrdered();
}
