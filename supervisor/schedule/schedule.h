// The schedule: schedule.txt in memory, its 20-second timer and the commands it runs.
#pragma once

#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "platform/beat_timer.h"
#include "supervisor/log/repeated_warnings.h"
#include "supervisor/schedule/command_executor.h"
#include "supervisor/schedule/schedule_file.h"

class Clock;
class ScheduleEngine;

class Schedule : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 20000;
    /// How far back start-up looks for the command that would have run last.
    static constexpr int kPastSearchMinutes = 373 * 24 * 60;

    Schedule(ScheduleEngine& engine, const Clock& clock, QObject* parent = nullptr);

    /// Reads schedule.txt again (not under /NOS); a file that cannot be read keeps the list.
    void reload();
    int entryCount() const { return static_cast<int>(m_entries.size()); }
    const std::vector<ScheduleEntry>& entries() const { return m_entries; }

    /// The command due at that moment (last match wins); empty text when none.
    QString commandAt(int minute, int hour, int dayOfWeek, int dayOfMonth, int month) const;
    QString commandAt(const ScheduleMoment& at) const;
    /// The restart hook: what an automatic restart runs instead of the plain relaunch.
    QString restartCommand() const { return commandAt(ScheduleMoment::all(kRestartHook)); }

    /// For a start without a command line: the start hook, else the most recent command in the
    /// past. RESTARTOFF and RESTARTON found on the way are run (only the most recent one).
    QString latestMissedCommand();
    /// Start-up without a command line: runs what latestMissedCommand finds; a RESTARTOFF or
    /// RESTARTON found on the way stays in force after that start.
    void runMissedCommand();

    /// Every 20 s: the daily log trim, the self-update check and, once per clock minute, the
    /// loop-crash ageing, the web port, the reload and the command due.
    void onTick();

    void executeCommand(QString& command) { m_commands.executeCommand(command); }
    int runHooks(const QString& eventName) { return m_commands.runHooks(eventName); }
    const CommandExecutor& commands() const { return m_commands; }

    BeatTimer tickTimer;

private:
    void followWebPort();
    /// The commands due at a new wall-clock minute, with the summer-time rules.
    void runDueCommands(const QDateTime& now, const QDateTime& wallBefore, int offsetBefore);
    void runEntry(const ScheduleEntry* entry);
    void noteEvaluated(const QDateTime& now);

    ScheduleEngine& m_engine;
    const Clock& m_clock;
    std::vector<ScheduleEntry> m_entries;
    CommandExecutor m_commands;
    bool m_loadTried = false;
    bool m_unusedAnnounced = false;
    RepeatedWarnings m_fieldWarnings;
    QDate m_lastTrim;
    // Wall-clock minutes as local date and time without their offset, so the hour repeated in
    // autumn reads as the same minutes again.
    /// The minute last looked up, by the timer or by the past search; none at start.
    QDateTime m_lastWall;
    int m_lastOffset = 0;
    /// The latest minute looked up; after the clocks go back, minutes up to it are a repeat.
    QDateTime m_latestWall;
    QDateTime m_repeatUntil;
    /// The restart keyword the past search ran.
    QString m_missedRestartKeyword;
};
