// A stub engine and a recording connection for the request handler's tests.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QStringList>
#include <QTemporaryDir>

#include "common/settings/settings_record.h"
#include "platform/fake/fakes.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/http_connection.h"
#include "supervisor/web/web_engine.h"

class FakeConnection : public HttpConnection {
public:
    explicit FakeConnection(QString peer = QStringLiteral("127.0.0.1:40000")) : m_peer(std::move(peer)) {}
    void send(const QByteArray& bytes) override
    {
        if (closed)
            sentAfterClose = true;
        sent += bytes;
    }
    void close() override { ++closes, closed = true; }
    QString peerAddressText() const override { return m_peer; }
    qintptr socketNumber() const override { return 7; }
    /// The test owns the fake: the result shares nothing, it only points at it.
    std::shared_ptr<HttpConnection> keep() override
    {
        ++keeps;
        return std::shared_ptr<HttpConnection>(std::shared_ptr<HttpConnection>(), this);
    }
    int keeps = 0;
    QByteArray sent;
    bool closed = false;
    bool sentAfterClose = false;
    int closes = 0;

private:
    QString m_peer;
};

class FakeWebEngine : public WebEngine {
public:
    FakeWebEngine()
    {
        access.users.push_back({QStringLiteral("admin"), QStringLiteral("secret"), 2047, 0});
    }
    void append(const QString& entry) override { log << entry; }
    RemoteAccess& remoteAccess() override { return access; }
    QString instanceFolder() const override { return instance.path(); }
    QString programFolder() const override { return program.path(); }
    const Clock& clock() const override { return fakeClock; }
    ErrorReport& errors() override { return errorReport; }
    bool disabled() const override { return disabledOn; }
    bool launching() const override { return launchingOn; }
    bool startEnabled() const override { return !running; }
    bool stopEnabled() const override { return running; }
    QString statusText() const override { return status; }
    QString savedCommandLine(const QString& option) const override
    {
        const auto it = saved.find(option);
        return it == saved.end() ? QString() : it->second;
    }
    void requestStart() override { record(QStringLiteral("start")); running = true; }
    void requestStop() override
    {
        record(QStringLiteral("stop"));
        if (duringStop)
            duringStop();
        running = false;
    }
    void executeCommand(const QString& command) override { record(QStringLiteral("exec:") + command); }
    void setCommandLine(const QString& line) override { record(QStringLiteral("setCommandLine:") + line); }
    void requestRemoteDump() override { record(QStringLiteral("dump")); }
    QString commandLine() const override { return serverLine; }
    ServerFacts serverFacts() const override { return facts; }
    QStringList logLines() const override { return pageLog; }
    std::vector<PlayerSample> playerSamples() const override { return samples; }
    MonitorCounts monitorCounts() const override { return monitors; }
    SettingsRecord& settings() override { return settingsRecord; }
    void setKeyword(const QString& keyword, const QString& value) override
    {
        record(QStringLiteral("set:") + keyword + QLatin1Char('=') + value);
        serverLine = setKeywordValue(serverLine, keyword, value);
    }
    void holdRestarts() override { record(QStringLiteral("dontrestart")); }
    void settingsApplied(bool save) override { record(save ? QStringLiteral("settings+save") : QStringLiteral("settings")); }

    /// Each call, and whether the reply's connection was closed by then.
    void record(const QString& call)
    {
        calls << call;
        closedAtCall << (watched && watched->closed);
    }

    RemoteAccess access;
    QString serverLine = QStringLiteral("zelt -game web");
    ServerFacts facts;
    QString status = QStringLiteral("Program Running");
    QStringList pageLog;  // newest first, as the event log keeps them
    std::vector<PlayerSample> samples;
    MonitorCounts monitors;
    SettingsRecord settingsRecord;
    QTemporaryDir instance;
    QTemporaryDir program;
    FakeClock fakeClock;
    RecordingErrorReport errorReport;
    QStringList log;
    QStringList calls;
    QList<bool> closedAtCall;
    std::map<QString, QString> saved;
    bool disabledOn = false;
    bool launchingOn = false;
    bool running = true;
    const FakeConnection* watched = nullptr;
    std::function<void()> duringStop;
};
