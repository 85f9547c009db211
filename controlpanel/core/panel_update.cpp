// The control panel's side of an update.
#include "controlpanel/core/panel_update.h"

#include <cstring>

#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "common/text/command_words.h"
#include "common/text/text_files.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/supervisors.h"

namespace {

// The copy is made beside the target, made executable, flushed and renamed over it.
bool replaceProgram(const QString& source, const QString& target)
{
    const QString temporary = target + QStringLiteral(".new");
    QFile::remove(temporary);
    if (!QFile::copy(source, temporary))
        return false;
    QFile copy(temporary);
    const bool ok = copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)
        && copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0
        && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
    copy.close();
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

PanelUpdate::PanelUpdate(InstanceTable& table, Supervisors& supervisors, QString programFolder, QObject* parent)
    : QObject(parent), m_table(table), m_supervisors(supervisors), m_programFolder(std::move(programFolder))
{
}

bool PanelUpdate::newProgramPresent() const
{
    return QFileInfo(findFile(m_programFolder, kUpdateProgramFile)).isFile();
}

QString PanelUpdate::instructionText() const
{
    return QStringLiteral("Please save the new file \"tallowick\" as \"tallowick.bin\" in to the tallowick directory.\r")
        + m_programFolder + QStringLiteral("\r\rPress Yes to continue or cancel to abort");
}

void PanelUpdate::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged();
}

void PanelUpdate::finish(const QString& text)
{
    setStatus(text);
    m_upgradeEnabled = false;
    m_phase = Phase::Done;
    emit finished();
}

void PanelUpdate::startUpdate()
{
    if (m_phase != Phase::Ready)
        return;
    setStatus(QStringLiteral("Closing Tallowicks..... waiting."));
    // Left by an update that never finished: its slots would be handed out again. A supervisor
    // started in such a folder takes its server over all the same (PROCESS.START stays).
    QFile::remove(findFile(m_programFolder, kUpdateListFile));
    // The counter before the signal: a supervisor never finds the signal without it.
    int err = writeUpdateCounter(m_programFolder, 0);
    if (err == 0)
        err = m_signal.raise(m_programFolder);
    if (err != 0) {
        finish(QStringLiteral("Upgrade failed: cannot write in ") + m_programFolder + QStringLiteral(" (") + errorText(err)
               + QLatin1Char(')'));
        return;
    }
    m_phase = Phase::Closing;
    m_supervisorPids.clear();
    m_waited.start();
    poll();
}

void PanelUpdate::poll()
{
    if (m_phase != Phase::Closing)
        return;
    bool running = false;
    for (int i = 0; i < m_table.count(); ++i) {
        const InstanceEntry& e = m_table.entry(i);
        if (e.running) {
            running = true;
            // Without a valid PID file it is followed under the reserved pid, as --list shows it.
            m_supervisorPids.insert(e.supervisorPid.value_or(kReservedPid));
        }
    }
    // A supervisor takes its PID file away before it has quite gone; its successor must find
    // the folder free.
    for (auto it = m_supervisorPids.begin(); it != m_supervisorPids.end();)
        it = m_supervisors.alive(*it) ? std::next(it) : m_supervisorPids.erase(it);
    if (!running && m_supervisorPids.empty()) {
        m_phase = Phase::Replacing;
        setStatus(QStringLiteral("Tallowicks closed - updating tallowick.exe"));
        QTimer::singleShot(m_settleMs, this, &PanelUpdate::replace);
        return;
    }
    if (m_waited.elapsed() >= m_timeoutMs) {
        m_phase = Phase::TimedOut;
        const QStringList names = stillRunning();
        setStatus(QStringLiteral("Not closed after %1 s: ").arg(m_timeoutMs / 1000) + names.join(QStringLiteral(", ")));
        emit timedOut(names);
    }
}

QStringList PanelUpdate::stillRunning() const
{
    QStringList names;
    for (int i = 0; i < m_table.count(); ++i)
        if (m_table.entry(i).running)
            names << m_table.name(i);
    return names;
}

void PanelUpdate::continueAfterTimeout()
{
    if (m_phase != Phase::TimedOut)
        return;
    m_phase = Phase::Replacing;
    replace();
}

void PanelUpdate::stopAfterTimeout()
{
    if (m_phase != Phase::TimedOut)
        return;
    m_signal.withdraw();
    restartSupervisors();
    finish(QStringLiteral("Upgrade stopped - the closed Tallowicks were restarted on the old tallowick"));
}

void PanelUpdate::replace()
{
    // Copied beside the program and renamed over it: a supervisor starting meanwhile runs either
    // the old program or the new one, never half of one.
    const QString target = m_programFolder + QStringLiteral("/tallowick");
    const bool copied = replaceProgram(findFile(m_programFolder, kUpdateProgramFile), target);
    setStatus(copied ? QStringLiteral("Tallowick.exe updated - restarting") : QStringLiteral("Tallowick.exe update failed - restarting"));
    m_signal.withdraw();
    restartSupervisors();
    finish(copied ? QStringLiteral("Upgrade Complete") : QStringLiteral("Upgrade failed"));
}

void PanelUpdate::restartSupervisors()
{
    const std::optional<std::vector<UpdateEntry>> entries = readUpdateEntries(m_programFolder);
    if (!entries)
        return;
    for (const UpdateEntry& entry : *entries) {
        // Run without a shell: the line is the supervisor's program and its hand-over option.
        const std::optional<QStringList> words = splitCommandWords(entry.command);
        if (!words || words->isEmpty() || !QFileInfo(entry.instanceFolder).isDir())
            continue;
        int err = 0;
        m_supervisors.start(words->first(), words->mid(1), entry.instanceFolder, &err);
    }
    QFile::remove(findFile(m_programFolder, kUpdateListFile));
}
