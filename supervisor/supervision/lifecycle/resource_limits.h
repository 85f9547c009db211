// What the server may use: its priority class and its processors, applied when they change.
#pragma once

#include <optional>

#include <QString>

#include "platform/process.h"

struct EngineContext;

class ResourceLimits {
public:
    explicit ResourceLimits(const EngineContext& context) : m_context(context) {}

    /// Reads our own rights and processors, once per launch: they do not change while a server
    /// runs. What an adopted server was given is not known: its first cycle applies it all.
    void beginLaunch();
    bool canRaisePriority() const { return m_canRaisePriority; }
    /// The class a new server starts in; nothing when the priority code is not 0 to 5.
    std::optional<PriorityClass> launchPriority(bool& softStart);
    /// A server was started in `priority`: it runs on our processors, in that class.
    void started(ServerProcess& server, PriorityClass priority);
    /// Each cycle: the class the settings ask for now (soft start ends after 30 cycles).
    void applyPriority(ServerProcess& server, int cycle);
    /// Puts the server on the configured processors; `launchedLine` picks the single-processor games.
    void applyAffinity(ServerProcess& server, int cycle, const QString& launchedLine);

    quint32 systemMask() const { return m_systemMask; }
    quint32 processMask() const { return m_processMask; }

private:
    // Logs a refused change once per launch. A server that has just ended is no refusal: the
    // liveness check deals with it.
    void warnRefusedOnce(bool& warned, const QString& entry, int err);

    const EngineContext& m_context;
    quint32 m_systemMask = 0;
    quint32 m_processMask = 0;
    // What was last applied, so each is applied again only when it changes.
    std::optional<PriorityClass> m_appliedPriority;
    bool m_canRaisePriority = false;
    bool m_priorityWarned = false;
    bool m_affinityWarned = false;
    bool m_softStartWarned = false;  // once per run, not per launch
};
