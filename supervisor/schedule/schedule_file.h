// schedule.txt: the line rules, the entries, which command is due, and the walk back in time.
#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

/// At most this many entries are held; complete lines beyond them are not used.
constexpr int kMaxScheduleEntries = 256;

/// Pseudo-times: all five fields 99 is the start hook, 98 the restart hook and the instance orders.
constexpr int kStartHook = 99;
constexpr int kRestartHook = 98;

/// One time field: "*" (any value) or a number read from its leading digits.
struct ScheduleField {
    QString text;
    bool any = false;
    /// Nothing when the number does not fit: such a field matches no value.
    std::optional<double> value;

    bool matches(int v) const { return any || (value && *value == v); }
    static ScheduleField parse(const QString& text);
};

/// A moment as the schedule sees it; day of week 1 (Sunday) to 7 (Saturday).
struct ScheduleMoment {
    int minute = 0;
    int hour = 0;
    int dayOfWeek = 1;
    int dayOfMonth = 1;
    int month = 1;

    static ScheduleMoment of(const QDateTime& when);
    static ScheduleMoment all(int pseudoTime) { return {pseudoTime, pseudoTime, pseudoTime, pseudoTime, pseudoTime}; }
    /// One minute earlier, counting every month as 31 days and the day of week along with the day.
    ScheduleMoment stepBack() const;
};

struct ScheduleEntry {
    ScheduleField minute, hour, dayOfWeek, dayOfMonth, month;
    QString command;
    int line = 0;  ///< in schedule.txt, from 1; 0 when not read from the file

    bool matches(const ScheduleMoment& at) const;
    /// False when some field holds a value no real moment has (the hooks, the instance orders).
    bool canMatchAClockTime() const;
};

/// The entry one line holds: nothing for a line of 6 characters or fewer, a comment (first
/// character "'") or fewer than six blank-separated fields.
std::optional<ScheduleEntry> parseScheduleLine(const QString& line);

struct ScheduleTable {
    std::vector<ScheduleEntry> entries;  // file order, at most kMaxScheduleEntries
    int unused = 0;                      // complete lines beyond the limit
    /// A field that is neither "*" nor a plain number (a crontab list, range or step), named
    /// with its line and what it is read as.
    QStringList fieldWarnings;
};
ScheduleTable parseSchedule(const QStringList& lines);

/// The command of the last entry, in file order, that matches; empty text when none does.
QString commandAt(const std::vector<ScheduleEntry>& entries, const ScheduleMoment& at);
/// The entry whose command that is (the last that matches); nullptr when none.
const ScheduleEntry* entryAt(const std::vector<ScheduleEntry>& entries, const ScheduleMoment& at);
