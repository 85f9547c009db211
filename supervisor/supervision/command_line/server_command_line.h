// The server command line: as typed (keywords included), as launched, where it is saved, and the
// line queued for the next restart.
#pragma once

#include <QString>

struct EngineContext;

class ServerCommandLine {
public:
    explicit ServerCommandLine(const EngineContext& context) : m_context(context) {}

    /// The typed line changed: the launch line follows, and the line is saved where the options say.
    void commandLineEdited();
    /// Sets a keyword's value in the command line (every occurrence; absent ones stay absent).
    void setKeyword(const QString& keyword, const QString& value);

    /// The line of the last successful launch.
    void setLaunched(const QString& line) { m_launched = line; }
    QString launched() const { return m_launched; }
    /// The word after `marker` and then `separator` in the launched line.
    QString launchedArgumentAfter(const QString& marker, const QString& separator) const;

    /// /SC: the line is saved as the RUN line of wwwconfig.cfg. /SR<name>: in the registry.
    void saveToWwwConfig() { m_wwwconfigAutosave = true; }
    bool savesToWwwConfig() const { return m_wwwconfigAutosave; }
    void saveToRegistry(const QString& name) { m_registryName = QStringLiteral("AutoSave") + name; }
    QString registryName() const { return m_registryName; }
    /// The line to start with: for "LOAD", the saved line (registry, then wwwconfig.cfg).
    QString resolveLoad(const QString& given) const;

    /// A line waiting to replace the current one at the next restart, with its status text.
    void queueForRestart(const QString& line, const QString& statusText);
    bool hasQueued() const { return !m_queued.isEmpty(); }
    QString queued() const { return m_queued; }
    QString queuedStatusText() const { return m_queuedStatusText; }
    /// Puts the queued line in place (its status text becomes the remote status).
    void takeQueued();

    /// The remote-control status text of the web page (rotation names and the like).
    QString remoteStatusText() const { return m_remoteStatusText; }
    void setRemoteStatusText(const QString& text) { m_remoteStatusText = text; }

private:
    const EngineContext& m_context;
    QString m_launched;
    bool m_wwwconfigAutosave = false;
    QString m_registryName;
    QString m_queued;
    QString m_queuedStatusText;
    QString m_remoteStatusText;
};
