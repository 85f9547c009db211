// The schedule timer and the start-up search.
#include "supervisor/schedule/schedule.h"

#include <algorithm>

#include <QTimeZone>

#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "supervisor/schedule/schedule_engine.h"

namespace {

const QString kFileName = QStringLiteral("schedule.txt");

// Summer-time gaps longer than this are not caught up (cron's limit).
constexpr int kMaxCatchUpMinutes = 3 * 60;

QDateTime wallMinute(const QDateTime& when)
{
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute()), QTimeZone::utc());
}

// Lines at a fixed minute and hour: the ones cron runs once in the repeated autumn hour and
// catches up after the spring gap. Lines with "*" there run at every minute or hour as it comes.
std::vector<ScheduleEntry> entriesWhere(const std::vector<ScheduleEntry>& entries, bool fixedTime)
{
    std::vector<ScheduleEntry> chosen;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(chosen), [fixedTime](const ScheduleEntry& e) {
        return (!e.minute.any && !e.hour.any) == fixedTime;
    });
    return chosen;
}

bool isRestartKeyword(const QString& command)
{
    const QString upper = command.toUpper();
    return upper == QLatin1String("RESTARTOFF") || upper == QLatin1String("RESTARTON");
}

}  // namespace

Schedule::Schedule(ScheduleEngine& engine, const Clock& clock, QObject* parent)
    : QObject(parent), m_engine(engine), m_clock(clock), m_commands(engine, m_entries), m_fieldWarnings(engine.log())
{
    tickTimer.setInterval(kTickMs);
    connect(&tickTimer, &BeatTimer::timeout, this, &Schedule::onTick);
}

void Schedule::reload()
{
    if (m_engine.scheduleReloadsOff())
        return;
    const QString folder = m_engine.instanceFolder();
    const QString path = findFile(folder, kFileName);
    FileStatus status;
    const std::optional<QStringList> lines = readLines(path, &status);
    const bool firstTry = !m_loadTried;
    m_loadTried = true;
    if (!lines) {
        // A FIFO, a foreign link or a file that cannot be read is there: it is named as such,
        // once until it reads again.
        if (!status.missing() && (firstTry || status.announce))
            m_engine.log().append(path + (status.refused.isEmpty() ? QStringLiteral(" cannot be read: ") : QStringLiteral(" refused: "))
                                    + status.reason() + QStringLiteral(" - the schedule is left as it was"));
        else if (status.missing() && firstTry)
            m_engine.log().append(folder + QLatin1Char('/') + kFileName
                                    + QStringLiteral(" was not found - No Scheduled events will run"));
        return;
    }
    ScheduleTable table = parseSchedule(*lines);
    // Said once: the file is read again every minute.
    if (table.unused > 0 && !m_unusedAnnounced) {
        m_unusedAnnounced = true;
        m_engine.log().append(kFileName + QStringLiteral(": only the first ") + QString::number(kMaxScheduleEntries)
                                + QStringLiteral(" entries are used"));
    }
    // The file is read every minute: a field warning is written once, until the line is mended.
    for (const QString& warning : table.fieldWarnings)
        m_fieldWarnings.append(warning);
    m_fieldWarnings.endRound();
    m_entries = std::move(table.entries);
}

QString Schedule::commandAt(int minute, int hour, int dayOfWeek, int dayOfMonth, int month) const
{
    return commandAt({minute, hour, dayOfWeek, dayOfMonth, month});
}

QString Schedule::commandAt(const ScheduleMoment& at) const
{
    return ::commandAt(m_entries, at);
}

QString Schedule::latestMissedCommand()
{
    const QString hook = commandAt(ScheduleMoment::all(kStartHook));
    if (!hook.isEmpty())
        return hook;

    // Lines that no clock time matches (the hooks, the instance orders) are never found.
    std::vector<ScheduleEntry> walkable;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(walkable),
                 [](const ScheduleEntry& e) { return e.canMatchAClockTime(); });

    const QDateTime now = m_clock.now();
    ScheduleMoment at = ScheduleMoment::of(now);
    // A minute the timer has already run is not run a second time, and the timer does not run
    // the minute the search looked at: either would restart the server twice.
    int steps = kPastSearchMinutes;
    if (m_lastWall == wallMinute(now)) {
        at = at.stepBack();
        --steps;
    }
    noteEvaluated(now);

    m_missedRestartKeyword.clear();
    for (int step = 0; step < steps && !walkable.empty(); ++step, at = at.stepBack()) {
        QString command = ::commandAt(walkable, at);
        if (command.isEmpty())
            continue;
        if (!isRestartKeyword(command))
            return command;
        // Only the most recent one counts: an older one found further back must not undo it.
        if (m_missedRestartKeyword.isEmpty()) {
            m_missedRestartKeyword = command;
            executeCommand(command);
            if (m_engine.ended())
                return {};
        }
    }
    return {};
}

void Schedule::runMissedCommand()
{
    QString command = latestMissedCommand();
    const QString keyword = m_missedRestartKeyword;
    m_missedRestartKeyword.clear();
    if (command.isEmpty() || m_engine.ended())
        return;
    executeCommand(command);
    // The keyword is more recent than the command: the start the command made must not undo
    // a maintenance window that is still open.
    if (!keyword.isEmpty() && !m_engine.ended()) {
        QString again = keyword;
        executeCommand(again);
    }
}

void Schedule::noteEvaluated(const QDateTime& now)
{
    const QDateTime wall = wallMinute(now);
    const int offset = now.offsetFromUtc();
    // The clocks went back: the minutes up to the latest one looked up come round again, for
    // as long as they went back.
    if (m_lastWall.isValid() && offset < m_lastOffset && wall <= m_latestWall)
        m_repeatUntil = std::min(m_latestWall, wall.addSecs(m_lastOffset - offset));
    if (m_repeatUntil.isValid() && wall > m_repeatUntil)
        m_repeatUntil = QDateTime();
    if (!m_latestWall.isValid() || wall > m_latestWall)
        m_latestWall = wall;
    m_lastWall = wall;
    m_lastOffset = offset;
}

void Schedule::onTick()
{
    const QDateTime now = m_clock.now();
    if (now.date() != m_lastTrim) {
        m_lastTrim = now.date();
        m_engine.trimLog();
    }
    m_engine.checkSelfUpdate();
    // Every minute counts the same, the first one after start-up included.
    if (m_engine.ended() || wallMinute(now) == m_lastWall)
        return;
    const QDateTime wallBefore = m_lastWall;
    const int offsetBefore = m_lastOffset;
    noteEvaluated(now);

    m_engine.ageCrashTimes();
    followWebPort();
    reload();
    if (m_engine.ended())
        return;
    runDueCommands(now, wallBefore, offsetBefore);
}

void Schedule::runDueCommands(const QDateTime& now, const QDateTime& wallBefore, int offsetBefore)
{
    const QDateTime wall = wallMinute(now);
    // The clocks went forward: the fixed-time lines of the skipped minutes run now, in order.
    if (wallBefore.isValid() && now.offsetFromUtc() > offsetBefore) {
        const std::vector<ScheduleEntry> fixed = entriesWhere(m_entries, true);
        const qint64 skipped = wallBefore.secsTo(wall) / 60 - 1;
        for (qint64 i = 1; i <= skipped && i <= kMaxCatchUpMinutes; ++i) {
            runEntry(entryAt(fixed, ScheduleMoment::of(wallBefore.addSecs(60 * i))));
            if (m_engine.ended())
                return;
        }
    }
    // In the repeated hour only the lines with "*" in their minute or hour run again.
    const bool repeat = m_repeatUntil.isValid() && wall <= m_repeatUntil;
    const std::vector<ScheduleEntry> again = repeat ? entriesWhere(m_entries, false) : std::vector<ScheduleEntry>();
    runEntry(entryAt(repeat ? again : m_entries, ScheduleMoment::of(now)));
}

void Schedule::runEntry(const ScheduleEntry* entry)
{
    if (!entry || entry->command.isEmpty())
        return;
    // The log says what acted: a server stopped or replaced at night is traced to its line.
    QString command = entry->command;
    m_engine.log().append(QStringLiteral("Schedule line %1: ").arg(entry->line) + maskSecrets(command));
    executeCommand(command);
}

void Schedule::followWebPort()
{
    int port = m_engine.webPort();
    const int fresh = m_engine.reloadRemoteAccess();
    // A server that failed to start is tried again.
    if (!m_engine.webServerRunning() && fresh == port && port > 0)
        m_engine.startWebServer();
    if (fresh > 0 && port == 0) {
        m_engine.startWebServer();
        port = fresh;
    }
    if (fresh == 0 && port > 0) {
        m_engine.log().append(QStringLiteral("Webserver port changed to 0, stopping webserver"));
        m_engine.stopWebServer();
        port = fresh;
    }
    if (fresh != port) {
        m_engine.log().append(QStringLiteral("Webserver port changing from") + plainNumber(port) + QStringLiteral(" to ")
                                + plainNumber(fresh));
        m_engine.stopWebServer();
        m_engine.startWebServer();
    }
}
