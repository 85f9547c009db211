// What a launch and a liveness check cost: the figures behind the watchdog's intervals.
#include <benchmark/benchmark.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/desktop.h"
#include "platform/fake/fakes.h"
#include "platform/linux/posix_processes.h"
#include "common/settings/settings_record.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"

namespace {

struct Engine {
    QTemporaryDir folder;
    QTemporaryDir program;
    FakeClock clock;
    FakeEventWait wait{&clock};
    MemoryRegistryStore registry;
    FakeInstanceLocks instances;
    FakeOwnProcess self;
    PosixProcessLauncher processes;
    NoDesktop desktop;
    Supervisor supervisor{{clock, wait, registry, instances, self, processes, desktop},
                          {program.path(), folder.path(), QString()}};
};

// From the call to a running child, with the kill that ends each round outside the timing.
void LaunchToRunningChild(benchmark::State& state)
{
    Engine e;
    e.supervisor.startUp();
    e.supervisor.state().setCommandLine(QStringLiteral("/bin/sleep 60"));
    for (auto _ : state) {
        e.supervisor.lifecycle().launchServer();
        state.PauseTiming();
        if (!e.supervisor.lifecycle().server() || e.supervisor.lifecycle().server()->waitForExit(0))
            state.SkipWithError("launch failed");
        e.supervisor.lifecycle().stopServer();
        state.ResumeTiming();
    }
}
BENCHMARK(LaunchToRunningChild)->Unit(benchmark::kMicrosecond);

// From the death of a server that had been running to its successor running: the exit notifier,
// one cycle (with the sweep for leftovers), the launch. Only a server that ran a whole interval
// comes back at once, so each round first lets it run that long, outside the timing.
void DeathToRelaunch(benchmark::State& state)
{
    Engine e;
    e.supervisor.startUp();
    // The shortest interval the watchdog runs at.
    e.supervisor.settings().checkIntervalMs = 5000;
    e.supervisor.state().setCommandLine(QStringLiteral("/bin/sleep 60"));
    e.supervisor.lifecycle().launchServer();
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 5100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 dead = e.supervisor.lifecycle().pid();
        state.ResumeTiming();
        ::kill(static_cast<pid_t>(dead), SIGKILL);
        while (e.supervisor.lifecycle().pid() == dead)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    e.supervisor.lifecycle().requestStop();
}
BENCHMARK(DeathToRelaunch)->Unit(benchmark::kMicrosecond)->Iterations(6);

void LivenessCheck(benchmark::State& state)
{
    PosixProcessLauncher launcher;
    int err = 0;
    std::unique_ptr<ServerProcess> p = launcher.start({{"/bin/sleep", "60"}, QDir::tempPath(), QString(), PriorityClass::Normal}, &err);
    if (!p) {
        state.SkipWithError("start failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(p->waitForExit(0));
    p->killTree();
    p->waitForExit(1000);
}
BENCHMARK(LivenessCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
