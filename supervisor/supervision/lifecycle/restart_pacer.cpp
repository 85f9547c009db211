// Restart holds, the loop-crash list, the forced restart and the restart counts.
#include "supervisor/supervision/lifecycle/restart_pacer.h"

#include "common/settings/settings_record.h"
#include "supervisor/supervision/engine_context.h"

namespace {

constexpr int kMinuteMs = 60000;

}  // namespace

RestartPacer::RestartPacer(const EngineContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_runtimeTimer.setInterval(kMinuteMs);
    connect(&m_runtimeTimer, &BeatTimer::timeout, this, &RestartPacer::runtimeMinute);
}

void RestartPacer::resetCrashList(int lastSlot)
{
    m_crashSlots.assign(static_cast<size_t>(lastSlot < 0 ? 0 : lastSlot + 1), 0);
}

void RestartPacer::fitCrashList()
{
    const int last = m_context.settings.loopCrashes;
    if (static_cast<int>(m_crashSlots.size()) < last + 2)
        m_crashSlots.resize(static_cast<size_t>(last + 2), 0);
}

void RestartPacer::recordCrash()
{
    if (m_context.settings.loopMins == 0)
        return;
    fitCrashList();
    const int last = m_context.settings.loopCrashes;
    for (int i = 0; i <= last; ++i) {
        if (m_crashSlots[static_cast<size_t>(i)] == 0) {
            m_crashSlots[static_cast<size_t>(i)] = 1;
            return;
        }
    }
    m_crashSlots[static_cast<size_t>(last + 1)] = 1;
}

void RestartPacer::clearCrashes()
{
    if (m_context.settings.loopMins == 0)
        return;
    fitCrashList();
    for (int i = 0; i <= m_context.settings.loopCrashes; ++i)
        m_crashSlots[static_cast<size_t>(i)] = 0;
}

void RestartPacer::ageCrashes()
{
    const int loopMins = m_context.settings.loopMins;
    if (loopMins == 0)
        return;
    fitCrashList();
    for (int i = 0; i <= m_context.settings.loopCrashes; ++i) {
        qint16& slot = m_crashSlots[static_cast<size_t>(i)];
        if (slot != 0 && ++slot > loopMins + 1)
            slot = 0;
    }
}

int RestartPacer::recentCrashes()
{
    if (m_context.settings.loopMins == 0)
        return -1;
    fitCrashList();
    int count = 0;
    for (int i = 0; i <= m_context.settings.loopCrashes; ++i)
        count += m_crashSlots[static_cast<size_t>(i)] != 0;
    return count;
}

void RestartPacer::countRestart()
{
    ++m_restartCount;
    ++m_restartsToday;
}

void RestartPacer::armRuntimeLimit()
{
    m_runtimeTimer.setInterval(kMinuteMs);
    if (m_context.settings.restartMins != 0)
        m_runtimeTimer.start();
    else
        m_runtimeTimer.stop();
}

bool RestartPacer::runtimeMinutePassed()
{
    ++m_runtimeMinutes;
    return m_context.settings.restartMins != 0 && m_runtimeMinutes == m_context.settings.restartMins;
}
