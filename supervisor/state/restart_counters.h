// Restarts by what brought them about, for monitoring.
#pragma once

#include <array>
#include <cstddef>

#include <QtGlobal>

enum class RestartCause : quint8 { Crash, Freeze, Dialog, Query, Rule, Forced, Schedule, Web };

inline constexpr std::size_t kRestartCauses = 8;

/// The label value a cause is exported under.
inline const char* restartCauseName(RestartCause cause)
{
    static constexpr std::array<const char*, kRestartCauses> names{"crash", "freeze", "dialog", "query",
                                                                   "rule",  "forced", "schedule", "web"};
    return names[static_cast<std::size_t>(cause)];
}

struct RestartCounters {
    /// Since the supervisor started, indexed by RestartCause.
    std::array<qint64, kRestartCauses> byCause{};
    /// The loop-crash rule gave up restarting; cleared by the next start asked for.
    bool loopCrashDisabled = false;

    void count(RestartCause cause) { ++byCause[static_cast<std::size_t>(cause)]; }
    qint64 of(RestartCause cause) const { return byCause[static_cast<std::size_t>(cause)]; }
    bool operator==(const RestartCounters&) const = default;
};
