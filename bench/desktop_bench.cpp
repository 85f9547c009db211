// What one window scan costs on a crowded desktop: 200 top-level windows on an Xvfb of our own,
// bare and inside openbox's frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/fake/fake_processes.h"
#include "platform/fake/fakes.h"
#include "platform/linux/x11_desktop.h"
#include "common/settings/settings_record.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "tests/child_process.h"


namespace {

constexpr int kWindows = 200;

bool hasProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool has = r && r->type != XCB_NONE;
    std::free(r);
    return has;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

bool waitFor(const std::function<bool()>& done)
{
    return testkit::waitUntil(done, std::chrono::seconds(10));
}

// An Xvfb with 200 titled windows of one connection, optionally managed by openbox.
struct Crowd {
    testkit::Child xvfb;
    testkit::Child wm;
    std::string display;
    xcb_connection_t* c = nullptr;
    std::string error;

    explicit Crowd(bool windowManager)
    {
        display = testkit::startXvfb(xvfb);
        if (display.empty()) {
            error = "Xvfb did not start";
            return;
        }
        c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (windowManager) {
            if (!wm.start({"openbox", "--sm-disable"}, display)
                || !waitFor([&] { return hasProperty(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK")); })) {
                error = "openbox did not start";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past its start-up
        }
        const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
        const xcb_atom_t netPid = atom(c, "_NET_WM_PID");
        const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
        const xcb_atom_t wmState = atom(c, "WM_STATE");
        const uint32_t pid = static_cast<uint32_t>(getpid());
        std::vector<xcb_window_t> made;
        for (int i = 0; i < kWindows; ++i) {
            const xcb_window_t w = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            const std::string title = "window " + std::to_string(i);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 10, "zelt\0Zelt\0");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, static_cast<uint32_t>(title.size()),
                                title.data());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_map_window(c, w);
            made.push_back(w);
        }
        xcb_flush(c);
        if (windowManager && !waitFor([&] { return hasProperty(c, made.back(), wmState); }))
            error = "openbox did not manage the windows";
    }
    ~Crowd()
    {
        if (c)
            xcb_disconnect(c);
        wm.stop();
        xvfb.stop();
    }
};

void WindowScan(benchmark::State& state)
{
    const Crowd crowd(state.range(0) != 0);
    if (!crowd.error.empty()) {
        state.SkipWithError(crowd.error.c_str());
        return;
    }
    X11Desktop desktop(QString::fromStdString(crowd.display));
    std::size_t listed = 0;
    for (auto _ : state)
        listed = desktop.windows().size();
    state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(WindowScan)->ArgName("openbox")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One whole watchdog cycle among the crowd: the scan and its rules, the probe, the liveness
// check. The server is a fake that answers at once, so the 100 ms wait for its end is not counted.
void WatchdogCycle(benchmark::State& state)
{
    const Crowd crowd(state.range(0) != 0);
    if (!crowd.error.empty()) {
        state.SkipWithError(crowd.error.c_str());
        return;
    }
    X11Desktop desktop(QString::fromStdString(crowd.display));
    QTemporaryDir folder;
    QTemporaryDir program;
    FakeClock clock;
    FakeEventWait wait(&clock);
    MemoryRegistryStore registry;
    FakeInstanceLocks instances;
    FakeOwnProcess self;
    FakeProcessLauncher processes;
    processes.nextPid = getpid();  // the crowd's windows belong to the "server"
    Supervisor supervisor({clock, wait, registry, instances, self, processes, desktop},
                          {program.path(), folder.path(), QStringLiteral("myserver")});
    supervisor.startUp();
    for (auto _ : state)
        supervisor.watchdog().runCycle();
    supervisor.lifecycle().requestStop();
}
BENCHMARK(WatchdogCycle)->ArgName("openbox")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
