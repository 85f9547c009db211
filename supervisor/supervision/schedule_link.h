// The engine as the schedule sees it.
#pragma once

#include "supervisor/schedule/schedule_engine.h"

class Supervisor;

class ScheduleLink : public ScheduleEngine {
public:
    explicit ScheduleLink(Supervisor& engine) : m_s(engine) {}

    QString instanceFolder() const override;
    bool scheduleReloadsOff() const override;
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
    void waitRestartDelay() override;
    void toggleDisableFile() override;
    QString replaceKeywords(const QString& text) const override;
    void trimLog() override;
    void ageCrashTimes() override;
    void checkSelfUpdate() override;
    int webPort() const override;
    int reloadRemoteAccess() override;
    bool webServerRunning() const override;
    void startWebServer() override;
    void stopWebServer() override;

private:
    Supervisor& m_s;
};
