// schedule.txt rules.
#include "supervisor/schedule/schedule_file.h"

#include <algorithm>

#include "common/settings/number_text.h"

namespace {

constexpr int kMinLineLength = 7;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

bool isPlainNumber(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A crontab habit ("5,35", "1-5", "*/10") is read as its leading number here; the user is told.
void warnOfOddFields(const ScheduleEntry& entry, QStringList& warnings)
{
    const std::pair<const ScheduleField*, const char*> fields[] = {
        {&entry.minute, "minute"}, {&entry.hour, "hour"}, {&entry.dayOfWeek, "weekday"},
        {&entry.dayOfMonth, "day"}, {&entry.month, "month"},
    };
    for (const auto& [field, name] : fields) {
        if (field->any || isPlainNumber(field->text))
            continue;
        const QString readAs = field->value ? numberText(*field->value) : QStringLiteral("matching nothing");
        warnings << QStringLiteral("schedule.txt line %1: the %2 field %3 is read as %4 - a field is * or one number "
                                   "(no lists, ranges or steps)")
                        .arg(entry.line)
                        .arg(QLatin1String(name), field->text, readAs);
    }
}

}  // namespace

ScheduleField ScheduleField::parse(const QString& text)
{
    ScheduleField field;
    field.text = text;
    field.any = text == QLatin1String("*");
    // "05" is 5, "7x" is 7, "1,15" is 1, text without a number is 0.
    if (!field.any)
        field.value = parseLeadingNumber(text);
    return field;
}

ScheduleMoment ScheduleMoment::of(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // Qt counts Monday 1 to Sunday 7; the schedule counts Sunday 1 to Saturday 7.
    return {t.minute(), t.hour(), d.dayOfWeek() % 7 + 1, d.day(), d.month()};
}

ScheduleMoment ScheduleMoment::stepBack() const
{
    ScheduleMoment m = *this;
    if (--m.minute >= 0)
        return m;
    m.minute = 59;
    if (--m.hour >= 0)
        return m;
    m.hour = 23;
    if (--m.dayOfWeek < 1)
        m.dayOfWeek = 7;
    if (--m.dayOfMonth < 1) {
        m.dayOfMonth = 31;
        if (--m.month < 1)
            m.month = 12;
    }
    return m;
}

bool ScheduleEntry::matches(const ScheduleMoment& at) const
{
    return minute.matches(at.minute) && hour.matches(at.hour) && dayOfWeek.matches(at.dayOfWeek)
           && dayOfMonth.matches(at.dayOfMonth) && month.matches(at.month);
}

bool ScheduleEntry::canMatchAClockTime() const
{
    auto within = [](const ScheduleField& f, int low, int high) {
        return f.any || (f.value && *f.value >= low && *f.value <= high);
    };
    return within(minute, 0, 59) && within(hour, 0, 23) && within(dayOfWeek, 1, 7) && within(dayOfMonth, 1, 31)
           && within(month, 1, 12);
}

std::optional<ScheduleEntry> parseScheduleLine(const QString& line)
{
    if (line.size() < kMinLineLength || line.at(0) == QLatin1Char('\''))
        return std::nullopt;
    const qsizetype size = line.size();
    qsizetype pos = 0;
    QString fields[5];
    for (QString& field : fields) {
        while (pos < size && isBlank(line.at(pos)))
            ++pos;
        const qsizetype start = pos;
        while (pos < size && !isBlank(line.at(pos)))
            ++pos;
        if (pos == start)
            return std::nullopt;
        field = line.mid(start, pos - start);
    }
    while (pos < size && isBlank(line.at(pos)))
        ++pos;
    qsizetype end = size;
    while (end > pos && isBlank(line.at(end - 1)))
        --end;
    if (end == pos)
        return std::nullopt;
    return ScheduleEntry{ScheduleField::parse(fields[0]), ScheduleField::parse(fields[1]),
                         ScheduleField::parse(fields[2]), ScheduleField::parse(fields[3]),
                         ScheduleField::parse(fields[4]), line.mid(pos, end - pos)};
}

ScheduleTable parseSchedule(const QStringList& lines)
{
    ScheduleTable table;
    int number = 0;
    for (const QString& line : lines) {
        ++number;
        std::optional<ScheduleEntry> entry = parseScheduleLine(line);
        if (!entry)
            continue;
        entry->line = number;
        warnOfOddFields(*entry, table.fieldWarnings);
        if (table.entries.size() < static_cast<size_t>(kMaxScheduleEntries))
            table.entries.push_back(std::move(*entry));
        else
            ++table.unused;
    }
    return table;
}

const ScheduleEntry* entryAt(const std::vector<ScheduleEntry>& entries, const ScheduleMoment& at)
{
    const ScheduleEntry* found = nullptr;
    for (const ScheduleEntry& entry : entries) {
        if (entry.matches(at))
            found = &entry;
    }
    return found;
}

QString commandAt(const std::vector<ScheduleEntry>& entries, const ScheduleMoment& at)
{
    const ScheduleEntry* entry = entryAt(entries, at);
    return entry ? entry->command : QString();
}
