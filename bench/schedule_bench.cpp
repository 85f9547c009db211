// What the schedule costs: reading schedule.txt every minute, the timer tick, the start-up walk
// back over a year, and a rotation from a long file.
#include <benchmark/benchmark.h>

#include "supervisor/schedule/command_executor.h"
#include "supervisor/schedule/schedule.h"
#include "tests/supervisor/schedule/fake_schedule_engine.h"

namespace {

QByteArray scheduleOf(int lines, const char* line)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += line;
    return text;
}

// A full schedule that the walk tests at every minute and that matches none of them: from
// Thursday 24 December, the walk's only 1 January is a Thursday, never a Sunday.
const char* const kNeverInTheWalk = "0 0 1 1 1 myserver -never\r\n";

void loadAndTick(benchmark::State& state, const QByteArray& text)
{
    FakeScheduleEngine engine;
    FakeClock clock{QDateTime(QDate(2026, 12, 24), QTime(9, 5, 7))};
    Schedule schedule(engine, clock);
    engine.writeFileIn(QStringLiteral("schedule.txt"), text);
    for (auto _ : state) {
        clock.advanceMs(60000);
        schedule.onTick();
    }
    state.counters["entries"] = schedule.entryCount();
}

}  // namespace

static void ScheduleMinuteTick_256Lines(benchmark::State& state)
{
    loadAndTick(state, scheduleOf(256, "30 4 * * * myserver -game dm -port 27960 +map q3dm17\r\n"));
}
BENCHMARK(ScheduleMinuteTick_256Lines)->Unit(benchmark::kMicrosecond);

static void ScheduleMinuteTick_10000Lines(benchmark::State& state)
{
    loadAndTick(state, scheduleOf(10000, "30 4 * * * myserver -game dm -port 27960 +map q3dm17\r\n"));
}
BENCHMARK(ScheduleMinuteTick_10000Lines)->Unit(benchmark::kMillisecond);

static void ScheduleMinuteTick_1MBGarbage(benchmark::State& state)
{
    QByteArray noise(1 << 20, 'x');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) % 251 + 1);
    loadAndTick(state, noise);
}
BENCHMARK(ScheduleMinuteTick_1MBGarbage)->Unit(benchmark::kMillisecond);

static void SchedulePastSearch_FullYear256Entries(benchmark::State& state)
{
    FakeScheduleEngine engine;
    FakeClock clock{QDateTime(QDate(2026, 12, 24), QTime(10, 0))};
    Schedule schedule(engine, clock);
    engine.writeFileIn(QStringLiteral("schedule.txt"), scheduleOf(256, kNeverInTheWalk));
    schedule.reload();
    for (auto _ : state)
        benchmark::DoNotOptimize(schedule.latestMissedCommand());
}
BENCHMARK(SchedulePastSearch_FullYear256Entries)->Unit(benchmark::kMillisecond);

static void Rotation_100000LineFile(benchmark::State& state)
{
    FakeScheduleEngine engine;
    std::vector<ScheduleEntry> entries;
    CommandExecutor executor(engine, entries);
    engine.writeFileIn(QStringLiteral("big.dat"), scheduleOf(100000, "myserver -game dm -port 27960 +map q3dm17\r\n"));
    for (auto _ : state) {
        QString command = QStringLiteral("-R:big.dat");
        executor.executeCommand(command);
    }
}
BENCHMARK(Rotation_100000LineFile)->Unit(benchmark::kMillisecond);
