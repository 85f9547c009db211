// The engine as the schedule sees it.
#pragma once

#include "supervisor/schedule/schedule_engine.h"

struct EngineContext;
class ControlFiles;
class HandOver;
class RestartPacer;
class ServerCommandLine;
class ServerLifecycle;
class WebLink;

/// The parts the schedule reads and asks.
struct ScheduleLinkParts {
    ServerLifecycle& lifecycle;
    RestartPacer& pacer;
    ServerCommandLine& commandLine;
    ControlFiles& controlFiles;
    HandOver& handOver;
    WebLink& web;
};

class ScheduleLink : public ScheduleEngine {
public:
    ScheduleLink(const EngineContext& context, const ScheduleLinkParts& parts) : m_context(context), m_parts(parts) {}

    /// The option /NOS: schedule.txt is not read again.
    void turnReloadsOff() { m_reloadsOff = true; }

    QString instanceFolder() const override;
    bool scheduleReloadsOff() const override { return m_reloadsOff; }
    SupervisorState& state() override;
    bool disabledMode() const override;
    bool ended() const override;
    void holdRestarts(bool on) override;
    QString statusText() const override;
    void setStatusText(const QString& text) override;
    void setPendingCommandLine(const QString& commandLine, const QString& statusText) override;
    LogSink& log() override;
    void reportError(const QString& text) override;
    void startServer() override;
    void stopServer() override;
    bool waitRestartDelay() override;
    void toggleDisableFile() override;
    QString replaceKeywords(const QString& text) const override;
    void trimLog() override;
    void ageCrashTimes() override;
    void countScheduledRestart() override;
    void checkSelfUpdate() override;
    int webPort() const override;
    int reloadRemoteAccess() override;
    bool webServerRunning() const override;
    void startWebServer() override;
    void stopWebServer() override;

private:
    const EngineContext& m_context;
    ScheduleLinkParts m_parts;
    bool m_reloadsOff = false;
};
