// What the control panel costs: one poll over 100 instance folders, the panel left idle with 100
// folders and 10 running (following changes, or polled every 100 ms as during an update), and a
// whole update of the supervisor program with 10 running instances.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>

#include "common/text/text_files.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/linux_supervisors.h"
#include "controlpanel/core/panel_update.h"

extern char** environ;

namespace {

pid_t spawn(const QString& program, const QStringList& args, const QString& folder = QString())
{
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : args)
        words.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(folder).constData());
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// 100 folders; `running` of them have a live process named tallowick behind their PID file.
struct Host {
    QTemporaryDir dir;
    QString home;
    std::vector<pid_t> pids;
    explicit Host(int running)
    {
        home = QFileInfo(dir.path()).canonicalFilePath();
        const QString lookalike = home + QStringLiteral("/tallowick");
        QFile::copy(QStringLiteral("/bin/sleep"), lookalike);
        QFile::setPermissions(lookalike, QFile::ReadOwner | QFile::ExeOwner);
        for (int i = 0; i < 100; ++i) {
            const QString folder = home + QStringLiteral("/i%1").arg(i);
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/wwwconfig.cfg"), "PORT 8080\r\nRun zelt -port 27000\r\n");
            if (i < running) {
                const pid_t pid = spawn(lookalike, {QStringLiteral("600")});
                pids.push_back(pid);
                writeFile(folder + QStringLiteral("/Tallowick.PID"), crlfLines({QString::number(pid), folder}));
                writeFile(folder + QStringLiteral("/Tallowick.lock"), "");
                writeFile(folder + QStringLiteral("/PROCESS.PID"), "0\r\n");
            }
        }
        // File times settle: a file changed within the last second is read again on every poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    ~Host()
    {
        for (const pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

int runningCount(const InstanceTable& table)
{
    int counted = 0;
    for (int i = 0; i < table.count(); ++i)
        counted += table.entry(i).running ? 1 : 0;
    return counted;
}

void PanelTick(benchmark::State& state)
{
    Host host(static_cast<int>(state.range(0)));
    LinuxSupervisors supervisors;
    InstanceTable table(supervisors, [](int) {});
    table.setHomeFolders({host.home + QLatin1Char('/')});
    ControlPanel panel(table);
    panel.rescan();
    panel.pollInstances();
    for (auto _ : state)
        panel.pollInstances();
    state.counters["running"] = runningCount(table);
}
BENCHMARK(PanelTick)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

double processCpuSeconds()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The panel as the window runs it, with nothing happening, for 10 s: its share of one CPU. With
// range 1 it polls every 100 ms, as it does during an update (and as it did all the time).
void PanelIdle(benchmark::State& state)
{
    Host host(10);
    LinuxSupervisors supervisors;
    InstanceTable table(supervisors, [](int) {});
    table.setHomeFolders({host.home + QLatin1Char('/')});
    ControlPanel panel(table);
    panel.rescan();
    panel.startUp();
    if (state.range(0) == 1)
        panel.setUpdating(true);
    constexpr int kIdleMs = 10000;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double used = processCpuSeconds() - before;
        state.counters["cpu_percent"] = used / (kIdleMs / 1000.0) * 100;
    }
    state.counters["running"] = runningCount(table);
    state.counters["slow_poll"] = panel.watch().polling() ? 1 : 0;
}
BENCHMARK(PanelIdle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten supervisors, each with a zelt, from the click to "Upgrade Complete" (the 1 s pause of the
// panel included), with the supervisors' schedule tick at 200 ms instead of 20 s.
void WholeUpdate(benchmark::State& state)
{
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    QTemporaryDir dir;
    const QString home = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(home + QStringLiteral("/run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/run")));
    qputenv("TALLOWICK_REGISTRY", QFile::encodeName(home + QStringLiteral("/registry.ini")));
    qputenv("TALLOWICK_TEST_SCHEDULE_TICK_MS", "200");
    qunsetenv("DISPLAY");
    QFile::copy(bin + QStringLiteral("/tallowick"), home + QStringLiteral("/tallowick"));
    QFile::copy(bin + QStringLiteral("/tallowick"), home + QStringLiteral("/tallowick.bin"));
    LinuxSupervisors supervisors;
    InstanceTable table(supervisors, [](int) {});
    table.setHomeFolders({home + QLatin1Char('/')});
    table.setSupervisorProgram(home + QStringLiteral("/tallowick"));
    for (int i = 0; i < 10; ++i) {
        const QString folder = home + QStringLiteral("/i%1").arg(i);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/wwwconfig.cfg"), "Run " + QFile::encodeName(bin) + "/zelt\r\n");
    }
    ControlPanel panel(table);
    panel.rescan();
    for (int i = 0; i < 10; ++i)
        table.startSupervisor(i);
    auto allServing = [&] {
        panel.pollInstances();
        for (int i = 0; i < 10; ++i)
            if (!table.entry(i).running || table.serverPid(i) <= 0)
                return false;
        return true;
    };
    while (!allServing())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        PanelUpdate update(table, supervisors, home);
        QObject::connect(&panel, &ControlPanel::polled, &update, &PanelUpdate::poll);
        QElapsedTimer clock;
        clock.start();
        update.startUpdate();
        while (update.phase() != PanelUpdate::Phase::Done) {
            panel.pollInstances();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["closed_ms"] = static_cast<double>(clock.elapsed());
        while (!allServing())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.counters["resumed_ms"] = static_cast<double>(clock.elapsed());
    }
    for (int i = 0; i < 10; ++i)
        table.shutDownSupervisor(i);
    while ([&] {
        panel.pollInstances();
        for (int i = 0; i < table.count(); ++i)
            if (table.entry(i).running)
                return true;
        return false;
    }())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
BENCHMARK(WholeUpdate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
