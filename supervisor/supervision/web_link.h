// The engine as the web control sees it.
#pragma once

#include <memory>

#include <QCoreApplication>

#include "supervisor/config/keywords.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/web/web_control.h"
#include "supervisor/web/web_engine.h"

class Supervisor::WebLink : public WebEngine {
public:
    explicit WebLink(Supervisor& engine) : m_engine(engine) {}
    /// The listener and handler, made at the first start of the web server.
    WebControl& control()
    {
        if (!m_control)
            m_control = std::make_unique<WebControl>(*this);
        return *m_control;
    }
    bool started() const { return m_control != nullptr; }

    void append(const QString& entry) override { m_engine.m_log.append(entry); }
    RemoteAccess& remoteAccess() override { return m_engine.remoteAccess; }
    QString instanceFolder() const override { return m_engine.m_instanceFolder; }
    QString programFolder() const override { return m_engine.m_programFolder; }
    const Clock& clock() const override { return m_engine.m_platform.clock; }
    ErrorReport& errors() override { return m_engine.m_errors; }
    bool disabled() const override { return m_engine.disableMode != 0; }
    bool launching() const override { return m_engine.m_launching > 0; }
    bool startEnabled() const override { return m_engine.m_state.menuStartEnabled(); }
    bool stopEnabled() const override { return m_engine.m_state.menuStopEnabled(); }
    QString statusText() const override { return m_engine.m_state.statusText(); }
    QString savedCommandLine(const QString& runoption) const override
    {
        return m_engine.m_www.savedCommandLine(runoption);
    }

    // A command carried out while the program ends (its waits run events) stops there.
    void requestStart() override
    {
        if (!m_engine.m_ended && !m_engine.m_closing)
            m_engine.requestStart();
    }
    void requestStop() override
    {
        if (!m_engine.m_ended && !m_engine.m_closing)
            m_engine.requestStop();
    }
    void executeCommand(const QString& command) override
    {
        if (!m_engine.m_ended && !m_engine.m_closing)
            m_engine.executeCommand(command);
    }
    void setCommandLine(const QString& line) override { m_engine.m_state.setCommandLine(line); }
    void requestRemoteDump() override { m_engine.requestDump(QStringLiteral("remote dump selected: "), 2); }

    QString commandLine() const override { return m_engine.m_state.commandLine(); }
    SettingsRecord& settings() override { return m_engine.m_settings; }
    ServerFacts serverFacts() const override;
    void setKeyword(const QString& CommandKeyword, const QString& CommandValue) override
    {
        m_engine.setKeyword(CommandKeyword, CommandValue);
    }
    void holdRestarts() override { m_engine.restartsHeld = true; }
    void settingsApplied(bool save) override;
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    Supervisor& m_engine;
    std::unique_ptr<WebControl> m_control;
};
