// The control panel's side of an update.
#include "controlpanel/core/panel_update.h"

#include "controlpanel/core/command_forms.h"

#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// "/home/a/" gives "a".
QString folderName(const QString& instanceFolder)
{
    return QFileInfo(instanceFolder.endsWith(QLatin1Char('/')) ? instanceFolder.chopped(1) : instanceFolder).fileName();
}

const QString kFirstStatus = QStringLiteral("Upgrade tallowick (will resume control of programs after update)");

}  // namespace

bool processRunsProgram(qint64 pid, const QString& program)
{
    // The link's target is the file itself, even when the name it had is gone.
    struct stat running {};
    struct stat file {};
    const QByteArray exe = "/proc/" + QByteArray::number(pid) + "/exe";
    return pid > 0 && ::stat(exe.constData(), &running) == 0 && ::stat(QFile::encodeName(program).constData(), &file) == 0
        && running.st_dev == file.st_dev && running.st_ino == file.st_ino;
}

PanelUpdate::PanelUpdate(InstanceTable& table, Supervisors& supervisors, QString programFolder, QObject* parent)
    : QObject(parent), m_table(table), m_supervisors(supervisors), m_programFolder(std::move(programFolder)),
      m_status(kFirstStatus), m_runsProgram(processRunsProgram)
{
    // Its own pace: the panel's window may be gone, and the command form has no other.
    m_resumeTimer.setInterval(100);
    connect(&m_resumeTimer, &QTimer::timeout, this, &PanelUpdate::checkResumed);
}

void PanelUpdate::reopen()
{
    if (m_phase != Phase::Done)
        return;
    m_phase = Phase::Ready;
    m_upgradeEnabled = true;
    m_leftOnOld.clear();
    m_notRunning.clear();
    setStatus(kFirstStatus);
}

QString PanelUpdate::newProgram() const
{
    return m_newProgram.isEmpty() ? findFile(m_programFolder, kUpdateProgramFile) : m_newProgram;
}

bool PanelUpdate::newProgramPresent() const
{
    return QFileInfo(newProgram()).isFile();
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
    m_updating = stillRunning();
    m_updating.sort();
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
    m_leftOnOld = m_updating;
    finish(QStringLiteral("Upgrade stopped - the closed Tallowicks were restarted on the old tallowick"));
}

void PanelUpdate::replace()
{
    // Copied beside the program and renamed over it: a supervisor starting meanwhile runs either
    // the old program or the new one, never half of one.
    const QString target = m_programFolder + QStringLiteral("/tallowick");
    const bool copied = replaceProgram(newProgram(), target);
    setStatus(copied ? QStringLiteral("Tallowick.exe updated - restarting") : QStringLiteral("Tallowick.exe update failed - restarting"));
    m_signal.withdraw();
    restartSupervisors();
    if (!copied) {
        m_leftOnOld = m_updating;
        finish(QStringLiteral("Upgrade failed"));
        return;
    }
    m_outcome = QStringLiteral("Upgrade Complete");
    m_phase = Phase::Resuming;
    m_waited.start();
    checkResumed();
    if (m_phase == Phase::Resuming)
        m_resumeTimer.start();
}

// Done once every instance that ran before is supervised again, or when the wait runs out; the
// names left behind are given either way.
void PanelUpdate::checkResumed()
{
    QStringList oldProgram;
    QStringList notRunning;
    for (const QString& name : std::as_const(m_updating)) {
        const int i = m_table.find(name);
        if (i >= 0)
            m_table.refreshRunning(i);
        const InstanceEntry* e = i >= 0 ? &m_table.entry(i) : nullptr;
        qint64 pid = e && e->running ? e->supervisorPid.value_or(0) : 0;
        if (e && e->running && pid <= 0)
            pid = m_supervisors.folderHolder(e->folder.chopped(1));
        if (pid <= 0)
            notRunning << name;
        else if (!m_runsProgram(pid, program()))
            oldProgram << name;
    }
    if (!notRunning.isEmpty() && m_waited.elapsed() < m_resumeTimeoutMs)
        return;
    m_resumeTimer.stop();
    m_leftOnOld = oldProgram;
    m_notRunning = notRunning;
    QString text = m_outcome;
    if (!oldProgram.isEmpty())
        text += QStringLiteral(" - %1 still on the old tallowick").arg(oldProgram.size());
    if (!notRunning.isEmpty())
        text += QStringLiteral(" - %1 not running again").arg(notRunning.size());
    finish(text);
}

void PanelUpdate::restartSupervisors()
{
    if (const std::optional<std::vector<UpdateEntry>> entries = readUpdateEntries(m_programFolder))
        startHandedOver(*entries, m_supervisors, nullptr);
    QFile::remove(findFile(m_programFolder, kUpdateListFile));
}

bool startHandedOver(const std::vector<UpdateEntry>& entries, Supervisors& supervisors, QStringList* started)
{
    bool all = true;
    for (const UpdateEntry& entry : entries) {
        // Run without a shell: the line is the supervisor's program and its hand-over option.
        const std::optional<QStringList> words = splitCommandWords(entry.command);
        int err = 0;
        const bool ok = words && !words->isEmpty() && QFileInfo(entry.instanceFolder).isDir()
            && supervisors.start(words->first(), words->mid(1), entry.instanceFolder, &err) > 0;
        all = all && ok;
        if (ok && started)
            *started << folderName(entry.instanceFolder);
    }
    return all;
}

std::optional<InterruptedUpdate> completeInterruptedUpdate(Supervisors& supervisors, const QString& programFolder)
{
    const QString list = findFile(programFolder, kUpdateListFile);
    if (!QFileInfo::exists(list))
        return std::nullopt;
    // A signal still held is an update under way in another panel; one nobody holds is the trace
    // of a panel that went, and goes now as a supervisor's start-up would take it away.
    removeStaleUpdateSignal(programFolder);
    if (fileExistsNoCase(programFolder, kUpdateSignalFile))
        return std::nullopt;
    const std::optional<std::vector<UpdateEntry>> entries = readUpdateEntries(programFolder);
    if (!entries)
        return std::nullopt;
    InterruptedUpdate found;
    std::vector<UpdateEntry> waiting;
    static const QRegularExpression slotOption(QStringLiteral("/UPTK(\\d+)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    for (const UpdateEntry& entry : *entries) {
        // The restarted supervisor takes its slot's command line file away.
        const QRegularExpressionMatch slot = slotOption.match(entry.command);
        if (slot.hasMatch() && fileExistsNoCase(programFolder, updateCommandLineFile(slot.captured(1).toInt())))
            waiting.push_back(entry);
        else
            found.resumed << folderName(entry.instanceFolder);
    }
    startHandedOver(waiting, supervisors, &found.restarted);
    for (const UpdateEntry& entry : waiting)
        if (!found.restarted.contains(folderName(entry.instanceFolder)))
            found.failed << folderName(entry.instanceFolder);
    QFile::remove(list);
    return found;
}

QString interruptedUpdateReport(const InterruptedUpdate& update, const std::function<QString(const QString&)>& nameText)
{
    auto names = [&](const QStringList& list) {
        QStringList shown;
        for (const QString& name : list)
            shown << (nameText ? nameText(name) : name);
        return shown.join(QStringLiteral(", "));
    };
    QString text = QStringLiteral("The last update of Tallowick did not finish: its control panel had gone.");
    if (!update.resumed.isEmpty())
        text += QStringLiteral("\nResumed on their own: ") + names(update.resumed);
    if (!update.restarted.isEmpty())
        text += QStringLiteral("\nStarted again now: ") + names(update.restarted);
    if (!update.failed.isEmpty())
        text += QStringLiteral("\nCould not be started again: ") + names(update.failed);
    return text;
}

int runUpdateCommand(InstanceTable& table, PanelUpdate& update, QTextStream& out, QTextStream& err)
{
    if (!update.newProgramPresent()) {
        err << "tkcontrol: no new program: " << update.newProgram() << " is not a file (save it there or name it)\n";
        return 1;
    }
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &update, [&] {
        table.refreshAll();
        update.poll();
    });
    QObject::connect(&update, &PanelUpdate::statusChanged, &loop, [&] {
        out << update.status() << '\n';
        out.flush();
    });
    // Nobody to ask: the stragglers stay on the old program and are named at the end.
    QObject::connect(&update, &PanelUpdate::timedOut, &update, &PanelUpdate::continueAfterTimeout, Qt::QueuedConnection);
    QObject::connect(&update, &PanelUpdate::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    table.refreshAll();
    update.startUpdate();
    tick.start();
    if (update.phase() != PanelUpdate::Phase::Done)
        loop.exec();
    for (const QString& name : update.leftOnOldProgram())
        out << terminalText(name) << "\tstill runs the old tallowick\n";
    for (const QString& name : update.notRunningAgain())
        out << terminalText(name) << "\tnot running\n";
    out.flush();
    const bool complete = update.status().startsWith(QLatin1String("Upgrade Complete"));
    return complete && update.leftOnOldProgram().isEmpty() && update.notRunningAgain().isEmpty() ? 0 : 1;
}
