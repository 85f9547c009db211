// executeCommand: keywords, orders for other instances, rotation files and new command lines.
#pragma once

#include <vector>

#include <QString>

#include "supervisor/schedule/schedule_file.h"

class ScheduleEngine;

class CommandExecutor {
public:
    /// `entries` is the schedule's table, read for the instance orders of runHooks.
    CommandExecutor(ScheduleEngine& engine, const std::vector<ScheduleEntry>& entries);

    /// Runs one command; `command` ends as the command that was carried out (a rotation
    /// file's line, for instance).
    void executeCommand(QString& command);

    /// Runs the instance orders of one event of this server: "START", "STOP" or "PRESTART".
    /// Returns how many ran; before a start the caller gives the other instances 5 s to act.
    int runHooks(const QString& eventName);

    /// Line number of the rotation file last chosen; 0 at start, so the first "-R:" picks line 1.
    int rotationIndex() const { return m_rotationIndex; }

private:
    void orderInstance(const QString& command);
    bool chooseRotationLine(QString& command);

    ScheduleEngine& m_engine;
    const std::vector<ScheduleEntry>& m_entries;
    qint16 m_rotationIndex = 0;
};
