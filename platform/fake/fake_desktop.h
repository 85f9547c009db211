// A desktop of listed windows whose every request is recorded.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

class FakeDesktop : public Desktop {
public:
    struct Call {
        const char* what;  // "close", "quit", "destroy", "kill", "show", "activate", "attention", "key"
        WindowId id;
        int detail = 0;    // show mode, key letter
    };

    std::vector<TopLevelWindow> windows() override { return list; }
    bool closeWindow(WindowId id) override { return record("close", id); }
    bool quitWindow(WindowId id) override { return record("quit", id); }
    bool destroyWindow(WindowId id, qint64) override { return record("destroy", id); }
    bool killClient(WindowId id, qint64) override { return record("kill", id); }
    PingResult ping(WindowId id, int) override
    {
        ++pings;
        const auto it = pingResults.find(id);
        return it == pingResults.end() ? PingResult::NotSupported : it->second;
    }
    bool showWindow(WindowId id, ShowMode mode) override { return record("show", id, static_cast<int>(mode)); }
    bool activate(WindowId id) override { return record("activate", id); }
    bool demandAttention(WindowId id) override { return record("attention", id); }
    bool sendKey(WindowId id, char letter) override { return record("key", id, letter); }

    /// Calls of one kind, in order.
    std::vector<WindowId> callsOf(const char* what) const
    {
        std::vector<WindowId> ids;
        for (const Call& c : calls)
            if (std::string_view(c.what) == what)
                ids.push_back(c.id);
        return ids;
    }

    std::vector<TopLevelWindow> list;
    std::map<WindowId, PingResult> pingResults;
    std::vector<Call> calls;
    int pings = 0;
    /// Close, quit, destroy and kill take the window off the list when set.
    bool requestsRemoveWindow = false;

private:
    bool record(const char* what, WindowId id, int detail = 0)
    {
        calls.push_back({what, id, detail});
        const std::string_view w(what);
        if (requestsRemoveWindow && (w == "close" || w == "quit" || w == "destroy" || w == "kill"))
            std::erase_if(list, [id](const TopLevelWindow& t) { return t.id == id; });
        return true;
    }
};
