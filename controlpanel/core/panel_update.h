// The control panel's side of an update of the supervisor program: ask every running supervisor
// to hand over, wait until all have gone, replace the program, start each one again.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "common/self_update/update_files.h"

class InstanceTable;
class Supervisors;

class PanelUpdate : public QObject {
    Q_OBJECT
public:
    enum class Phase { Ready, Closing, TimedOut, Replacing, Resuming, Done };
    /// Whether process `pid` runs the program file `program` (the same file, not a copy).
    using ProgramCheck = std::function<bool(qint64 pid, const QString& program)>;

    /// `programFolder` holds the supervisor program, tallowick.bin and the hand-over files.
    PanelUpdate(InstanceTable& table, Supervisors& supervisors, QString programFolder, QObject* parent = nullptr);

    const QString& status() const { return m_status; }
    /// False once an update has ended, until the next one is opened.
    bool upgradeEnabled() const { return m_upgradeEnabled; }
    Phase phase() const { return m_phase; }
    /// After an update ended: ready for the next one, with the first status again.
    void reopen();

    /// How long the wait for the supervisors lasts before the user is asked.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    /// The pause between the last supervisor gone and the copy.
    void setSettleMs(int ms) { m_settleMs = ms; }
    /// How long the restarted supervisors get to be running again before the names are given.
    void setResumeTimeoutMs(int ms) { m_resumeTimeoutMs = ms; }
    void setProgramCheck(ProgramCheck check) { m_runsProgram = std::move(check); }

    /// The file copied over the program: tallowick.bin in the program folder unless set.
    QString newProgram() const;
    void setNewProgram(const QString& path) { m_newProgram = path; }
    /// The supervisor program the update replaces.
    QString program() const { return m_programFolder + QStringLiteral("/tallowick"); }
    /// True when the new program file is there.
    bool newProgramPresent() const;
    /// The instruction shown while tallowick.bin is missing.
    QString instructionText() const;

    /// "Upgrade Tallowick.exe": raise the signal and start waiting.
    void startUpdate();
    /// One pass of the wait, after the running flags were refreshed.
    void poll();
    /// Names of the instances whose supervisors still run.
    QStringList stillRunning() const;
    /// After the time-out: go on with the update without the supervisors still running.
    void continueAfterTimeout();
    /// After the time-out: give up; the supervisors that did close resume on the old program.
    void stopAfterTimeout();

    /// Once done: the instances that ran when the update began and now run another program than
    /// the one in place (the old one), and those that do not run at all.
    const QStringList& leftOnOldProgram() const { return m_leftOnOld; }
    const QStringList& notRunningAgain() const { return m_notRunning; }

signals:
    void statusChanged();
    /// The wait has lasted `timeoutMs`; the instances named still run.
    void timedOut(const QStringList& names);
    void finished();

private:
    void replace();
    void restartSupervisors();
    void checkResumed();
    void setStatus(const QString& text);
    void finish(const QString& text);

    InstanceTable& m_table;
    Supervisors& m_supervisors;
    QString m_programFolder;
    QString m_newProgram;
    QString m_status;
    bool m_upgradeEnabled = true;
    int m_timeoutMs = 60000;
    int m_settleMs = 1000;
    int m_resumeTimeoutMs = 30000;
    Phase m_phase = Phase::Ready;
    UpdateSignal m_signal;
    QElapsedTimer m_waited;
    QTimer m_resumeTimer;
    std::set<qint64> m_supervisorPids;  // seen running during the wait: gone only once they exited
    QStringList m_updating;             // the instances running when the update began
    QString m_outcome;                  // "Upgrade Complete" or "Upgrade failed", once restarted
    QStringList m_leftOnOld;
    QStringList m_notRunning;
    ProgramCheck m_runsProgram;
};

/// True when process `pid` runs the file `program` (its /proc/<pid>/exe is that file).
bool processRunsProgram(qint64 pid, const QString& program);

/// Starts the supervisor of each hand-over entry in its folder; the names of those started are
/// added to `started`. True when every one was started.
bool startHandedOver(const std::vector<UpdateEntry>& entries, Supervisors& supervisors, QStringList* started);

struct InterruptedUpdate {
    QStringList resumed;    // their slots were taken: resumed by their own successors
    QStringList restarted;  // started now with their slots
    QStringList failed;
};
/// An update whose panel went before restarting the supervisors leaves update.dat behind and
/// its signal unheld: the supervisors whose slots are still waiting are started, the list is
/// removed. Nothing when there is no such update (none, or one under way in another panel).
std::optional<InterruptedUpdate> completeInterruptedUpdate(Supervisors& supervisors, const QString& programFolder);
/// What the user is told about it, each name as `nameText` gives it.
QString interruptedUpdateReport(const InterruptedUpdate& update,
                                const std::function<QString(const QString&)>& nameText = nullptr);

/// tkcontrol --update: the update without a window, each status printed as it comes. Supervisors
/// that do not hand over in time stay on the old program. 0 when every instance that ran runs
/// the new program again; 1 otherwise, with the names left behind printed.
int runUpdateCommand(InstanceTable& table, PanelUpdate& update, QTextStream& out, QTextStream& err);
