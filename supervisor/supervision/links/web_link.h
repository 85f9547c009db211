// The engine as the web page sees it, and the web server's start and stop.
#pragma once

#include <memory>
#include <optional>


#include "supervisor/web/metrics.h"
#include "supervisor/web/web_engine.h"

struct EngineContext;
class ControlFiles;
class MailNotifier;
class QueryCheck;
class RestartPacer;
class Schedule;
class ServerCommandLine;
class ServerLifecycle;
class SettingsFile;
class Watchdog;
class WebControl;
class WindowCheck;

/// The parts the web page reads and asks.
struct WebLinkParts {
    ServerLifecycle& lifecycle;
    RestartPacer& pacer;
    ServerCommandLine& commandLine;
    QueryCheck& query;
    WindowCheck& windows;
    ControlFiles& controlFiles;
    Watchdog& watchdog;
    Schedule& schedule;
    SettingsFile& settingsFile;
    MailNotifier& mailNotifier;
};

class WebLink : public WebEngine {
public:
    WebLink(const EngineContext& context, const WebLinkParts& parts);
    ~WebLink() override;

    /// Starts the listener on the port of wwwconfig.cfg (made at the first start).
    void start();
    /// A web server that never started has nothing to shut down and says nothing.
    void stop();
    bool running() const;
    /// "Webserver not running", "Webserver running on port: ...".
    QString webServerStatus() const;
    /// The message of the last failed bind, or empty text.
    QString lastError() const;
    /// Why the last bind failed, in the system's words, or empty text.
    QString bindReason() const;
    /// The web control, once the web server has been started; null before.
    WebControl* control() const { return m_control.get(); }
    /// Writes the metrics record into the instance folder, for `tkcontrol --metrics`, with or
    /// without a web server; writeMetricsRecord() runs again at each schedule tick and writes
    /// only what has changed.
    void startMetricsRecord();
    void writeMetricsRecord();
    /// Page keywords replaced as user 0 (wwwconfig.cfg values, command lines).
    QString replacePageKeywords(const QString& text);

    // WebEngine.
    void append(const QString& entry) override;
    RemoteAccess& remoteAccess() override;
    QString instanceFolder() const override;
    QString programFolder() const override;
    const Clock& clock() const override;
    ErrorReport& errors() override;
    bool disabled() const override;
    bool launching() const override;
    bool startEnabled() const override;
    bool stopEnabled() const override;
    QString statusText() const override;
    QString savedCommandLine(const QString& option) const override;
    QString commandLine() const override;
    ServerFacts serverFacts() const override;
    QStringList logLines() const override;
    std::vector<PlayerSample> playerSamples() const override;
    MonitorCounts monitorCounts() const override;
    SettingsRecord& settings() override;
    void requestStart() override;
    void requestStop() override;
    void countWebRestart() override;
    void executeCommand(const QString& command) override;
    void setCommandLine(const QString& line) override;
    void requestRemoteDump() override;
    void setKeyword(const QString& keyword, const QString& value) override;
    void holdRestarts() override;
    void settingsApplied(bool save) override;

private:
    const EngineContext& m_context;
    WebLinkParts m_parts;
    std::unique_ptr<WebControl> m_control;
    std::optional<InstanceMetrics> m_metricsWritten;  // what the record on disk holds
    struct MapOfLines {
        QString typed, launched, map;
        bool known = false;
    };
    mutable MapOfLines m_mapOf;  // the map the command lines name, and the lines
    bool m_metricsWriteFailed = false;  // a failing write is reported once, not at every tick
};
