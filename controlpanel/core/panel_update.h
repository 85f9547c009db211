// The control panel's side of an update of the supervisor program: ask every running supervisor
// to hand over, wait until all have gone, replace the program, start each one again.
#pragma once

#include <set>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "common/self_update/update_files.h"

class InstanceTable;
class Supervisors;

class PanelUpdate : public QObject {
    Q_OBJECT
public:
    enum class Phase { Ready, Closing, TimedOut, Replacing, Done };

    /// `programFolder` holds the supervisor program, tallowick.bin and the hand-over files.
    PanelUpdate(InstanceTable& table, Supervisors& supervisors, QString programFolder, QObject* parent = nullptr);

    const QString& status() const { return m_status; }
    /// False once an update has ended: the window offers no second one.
    bool upgradeEnabled() const { return m_upgradeEnabled; }
    Phase phase() const { return m_phase; }

    /// How long the wait for the supervisors lasts before the user is asked.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    /// The pause between the last supervisor gone and the copy.
    void setSettleMs(int ms) { m_settleMs = ms; }

    /// True when tallowick.bin lies in the program folder.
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

signals:
    void statusChanged();
    /// The wait has lasted `timeoutMs`; the instances named still run.
    void timedOut(const QStringList& names);
    void finished();

private:
    void replace();
    void restartSupervisors();
    void setStatus(const QString& text);
    void finish(const QString& text);

    InstanceTable& m_table;
    Supervisors& m_supervisors;
    QString m_programFolder;
    QString m_status = QStringLiteral("Upgrade tallowick (will resume control of programs after update)");
    bool m_upgradeEnabled = true;
    int m_timeoutMs = 60000;
    int m_settleMs = 1000;
    Phase m_phase = Phase::Ready;
    UpdateSignal m_signal;
    QElapsedTimer m_waited;
    std::set<qint64> m_supervisorPids;  // seen running during the wait: gone only once they exited
};
