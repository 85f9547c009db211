// Priority class and processor affinity of the server.
#include "supervisor/supervision/lifecycle/resource_limits.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/settings/settings_record.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/log/event_log.h"
#include "supervisor/supervision/engine_context.h"
#include "supervisor/supervision/lifecycle/priority_class.h"

void ResourceLimits::beginLaunch()
{
    ProcessLauncher& processes = m_context.platform.processes;
    m_canRaisePriority = processes.canRaisePriority();
    m_systemMask = processes.systemAffinity();
    m_appliedPriority.reset();
    m_processMask = 0;
}

std::optional<PriorityClass> ResourceLimits::launchPriority(bool& softStart)
{
    const SettingsRecord& settings = m_context.settings;
    softStart = settings.softStartOff == 0 || settings.priority == 1;
    // Without the right to raise priorities an idle start would stay idle for good.
    if (softStart && settings.priority != 1 && !m_canRaisePriority) {
        softStart = false;
        // The right does not come while we run: one entry per run says it, and how to stop asking.
        if (!std::exchange(m_softStartWarned, true))
            m_context.log.append(QStringLiteral("Soft start skipped: raising the priority later needs CAP_SYS_NICE "
                                                "(said once per run; to start at the set priority without trying, set "
                                                "SoftStartOff to 1 in tallowick.cfg or tick \"Disable Softstart\" in the settings)"));
    }
    // A code outside 0 to 5 fails the start, soft start or not: the class to raise to is unknown.
    const std::optional<PriorityClass> configured = priorityClassOf(settings.priority);
    return configured && softStart ? PriorityClass::Idle : configured;
}

void ResourceLimits::started(ServerProcess& server, PriorityClass priority)
{
    m_priorityWarned = false;
    m_affinityWarned = false;
    m_appliedPriority = priority;
    m_processMask = m_systemMask;  // a child starts on the processors we run on
    warnRefusedOnce(m_priorityWarned, QStringLiteral("Priority change refused: "), server.setPriority(priority));
}

void ResourceLimits::applyPriority(ServerProcess& server, int cycle)
{
    const SettingsRecord& settings = m_context.settings;
    const bool soft = cycle < 30 && settings.softStartOff == 0 && m_canRaisePriority;
    const std::optional<PriorityClass> priority =
        soft || settings.priority == 1 ? PriorityClass::Idle : priorityClassOf(settings.priority);
    // Threads the server makes later inherit the class: it is applied again only when it changes.
    if (priority && priority != m_appliedPriority) {
        m_appliedPriority = priority;
        warnRefusedOnce(m_priorityWarned, QStringLiteral("Priority change refused: "), server.setPriority(*priority));
    }
}

void ResourceLimits::applyAffinity(ServerProcess& server, int cycle, const QString& launchedLine)
{
    if (m_systemMask == 0)
        m_systemMask = m_context.platform.processes.systemAffinity();
    const SettingsRecord& settings = m_context.settings;
    const quint32 chosen = static_cast<quint32>(settings.cpuAffinity);
    quint32 mask = m_systemMask;
    if (chosen != 0 && !(settings.cpuAffinityOnlyOnStart == 1 && cycle >= 29)) {
        mask = chosen;
    } else if (cycle < 5) {
        if (runsProgram(launchedLine, QStringLiteral("CODMP.EXE")) || runsProgram(launchedLine, QStringLiteral("COD2MP_S.EXE"))
            || runsProgram(launchedLine, QStringLiteral("CODUOMP.EXE")))
            mask = 1;
    }
    // Applied only when it changes: threads the server makes later inherit it.
    if (mask == m_processMask)
        return;
    m_processMask = mask;
    warnRefusedOnce(m_affinityWarned, QStringLiteral("Processor affinity refused: "), server.setAffinity(mask));
}

void ResourceLimits::warnRefusedOnce(bool& warned, const QString& entry, int err)
{
    if (err == 0 || err == ESRCH || warned)
        return;
    warned = true;
    m_context.log.append(entry + QString::fromLocal8Bit(std::strerror(err)));
}
