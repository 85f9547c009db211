// A stand-in for the supervisor engine: records what the schedule asks and lets the test set
// what it reads.
#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include "common/text/text_files.h"
#include "platform/fake/fakes.h"
#include "supervisor/schedule/schedule_engine.h"
#include "supervisor/state/supervisor_state.h"

struct FakeScheduleEngine : ScheduleEngine {
    QTemporaryDir folder;
    SupervisorState serverState;
    RecordingLog logged;
    RecordingErrorReport errorReport;
    /// Everything asked, in order: "start", "stop", "delay", "toggle", "trim", "age", "update",
    /// "reload", "web start", "web stop".
    QStringList calls;

    bool noReload = false;
    bool disabled = false;
    bool isEnded = false;
    bool dontRestart = false;
    QString status = QStringLiteral("Tallowick Loaded - Please select an option");
    bool pendingSet = false;
    QString pendingLine;
    QString pendingStatus;
    int port = 0;
    int portInFile = 0;
    bool webRunning = false;

    FakeScheduleEngine()
    {
        serverState.setCommandLine(QStringLiteral("myserver -main"));
    }
    void setRunning(bool running) { serverState.setMenuStartEnabled(!running); }
    bool running() const { return !serverState.menuStartEnabled(); }
    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    void writeFileIn(const QString& name, const QByteArray& bytes) const { writeFile(path(name), bytes); }

    QString instanceFolder() const override { return folder.path(); }
    bool scheduleReloadsOff() const override { return noReload; }
    SupervisorState& state() override { return serverState; }
    bool disabledMode() const override { return disabled; }
    bool ended() const override { return isEnded; }
    void holdRestarts(bool on) override { dontRestart = on; }
    QString statusText() const override { return status; }
    void setStatusText(const QString& text) override { status = text; }
    void setPendingCommandLine(const QString& line, const QString& statusText) override
    {
        pendingSet = true;
        pendingLine = line;
        pendingStatus = statusText;
    }
    LogSink& log() override { return logged; }
    void reportError(const QString& text) override { errorReport.report(text); }
    void startServer() override
    {
        calls << QStringLiteral("start");
        setRunning(true);
        dontRestart = false;
    }
    void stopServer() override
    {
        calls << QStringLiteral("stop");
        setRunning(false);
        dontRestart = true;
    }
    bool waitRestartDelay() override
    {
        calls << QStringLiteral("delay");
        return true;
    }
    void toggleDisableFile() override { calls << QStringLiteral("toggle"); }
    QString replaceKeywords(const QString& text) const override { return QString(text).replace(QStringLiteral("*WEB*"), QStringLiteral("8080")); }
    void trimLog() override { calls << QStringLiteral("trim"); }
    void ageCrashTimes() override { calls << QStringLiteral("age"); }
    void checkSelfUpdate() override { calls << QStringLiteral("update"); }
    int webPort() const override { return port; }
    int reloadRemoteAccess() override
    {
        calls << QStringLiteral("reload");
        port = portInFile;
        return port;
    }
    bool webServerRunning() const override { return webRunning; }
    void startWebServer() override
    {
        calls << QStringLiteral("web start");
        webRunning = port > 0;
    }
    void stopWebServer() override
    {
        calls << QStringLiteral("web stop");
        webRunning = false;
    }
};
