// The schedule timer and the start-up search.
#include "supervisor/schedule/schedule.h"

#include <algorithm>

#include "common/text/plain_number.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "supervisor/schedule/schedule_engine.h"

namespace {

const QString kFileName = QStringLiteral("schedule.txt");

QDateTime startOfMinute(const QDateTime& when)
{
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute()));
}

bool isRestartKeyword(const QString& command)
{
    const QString upper = command.toUpper();
    return upper == QLatin1String("RESTARTOFF") || upper == QLatin1String("RESTARTON");
}

}  // namespace

Schedule::Schedule(ScheduleEngine& engine, const Clock& clock, QObject* parent)
    : QObject(parent), m_engine(engine), m_clock(clock), m_commands(engine, m_entries)
{
    tickTimer.setInterval(kTickMs);
    connect(&tickTimer, &QTimer::timeout, this, &Schedule::onTick);
}

void Schedule::reload()
{
    if (m_engine.scheduleReloadsOff())
        return;
    const QString folder = m_engine.instanceFolder();
    const std::optional<QStringList> lines = readLines(findFile(folder, kFileName));
    const bool firstTry = !m_loadTried;
    m_loadTried = true;
    if (!lines) {
        if (firstTry)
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

    const QDateTime minute = startOfMinute(m_clock.now());
    ScheduleMoment at = ScheduleMoment::of(minute);
    // A minute the timer has already run is not run a second time, and the timer does not run
    // the minute the search looked at: either would restart the server twice.
    int steps = kPastSearchMinutes;
    if (m_lastLookedUp == minute) {
        at = at.stepBack();
        --steps;
    }
    m_lastLookedUp = minute;
    m_lastMinute = minute.time().minute();

    bool restartKeywordRun = false;
    for (int step = 0; step < steps && !walkable.empty(); ++step, at = at.stepBack()) {
        QString command = ::commandAt(walkable, at);
        if (command.isEmpty())
            continue;
        if (!isRestartKeyword(command))
            return command;
        // Only the most recent one counts: an older one found further back must not undo it.
        if (!restartKeywordRun) {
            restartKeywordRun = true;
            executeCommand(command);
            if (m_engine.ended())
                return {};
        }
    }
    return {};
}

void Schedule::onTick()
{
    const QDateTime now = m_clock.now();
    if (now.date() != m_lastTrim) {
        m_lastTrim = now.date();
        m_engine.trimLog();
    }
    const ScheduleMoment at = ScheduleMoment::of(now);
    m_engine.checkSelfUpdate();
    if (m_engine.ended() || at.minute == m_lastMinute)
        return;
    m_lastMinute = at.minute;
    m_lastLookedUp = startOfMinute(now);

    m_engine.ageCrashTimes();
    followWebPort();
    reload();
    if (m_engine.ended())
        return;
    const ScheduleEntry* entry = entryAt(m_entries, at);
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
