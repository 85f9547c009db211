// What the main window shows of supervision. The engine writes it; the window only renders it.
#pragma once

#include <QObject>
#include <QString>

#include "supervisor/state/player_history.h"

class SupervisorState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Status text.
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    /// The server command line, keywords included. Setting it runs its change handler.
    QString commandLine() const { return m_commandLine; }
    void setCommandLine(const QString& text);
    /// The launch line: the command line with keywords replaced.
    QString launchLine() const { return m_launchLine; }
    void setLaunchLine(const QString& text);

    QString caption() const { return m_caption; }
    void setCaption(const QString& text);
    QString programFolderText() const { return m_programFolderText; }
    void setProgramFolderText(const QString& text);
    QString instanceFolderText() const { return m_instanceFolderText; }
    void setInstanceFolderText(const QString& text);
    QString serverFolderText() const { return m_serverFolderText; }
    void setServerFolderText(const QString& text);

    bool menuStartEnabled() const { return m_menuStartEnabled; }
    void setMenuStartEnabled(bool on);
    bool menuStopEnabled() const { return m_menuStopEnabled; }
    void setMenuStopEnabled(bool on);

    /// Window state asked for by the settings (minimised or normal).
    bool minimized() const { return m_minimized; }
    void setMinimized(bool on);
    /// Expanded view with the log box; the toggle's caption follows it.
    bool expanded() const { return m_expanded; }
    QString expandCaption() const { return m_expandCaption; }
    void setExpanded(bool on, const QString& toggleCaption);

    /// Query labels: the query's state, the address and port asked, the player limit in force
    /// and the players the last reply gave.
    QString queryStatusText() const { return m_queryStatusText; }
    void setQueryStatusText(const QString& text);
    QString queryHostText() const { return m_queryHostText; }
    void setQueryHostText(const QString& text);
    QString queryPortText() const { return m_queryPortText; }
    void setQueryPortText(const QString& text);
    QString maxClientsText() const { return m_maxClientsText; }
    void setMaxClientsText(const QString& text);
    QString playersText() const { return m_playersText; }
    void setPlayersText(const QString& text);
    /// The map the server's last query answer named; empty until one has.
    QString reportedMap() const { return m_reportedMap; }
    void setReportedMap(const QString& map);

    /// Player counts of the last hour; the query adds one at each reply (no change signal).
    PlayerHistory& playerHistory() { return m_playerHistory; }
    const PlayerHistory& playerHistory() const { return m_playerHistory; }

signals:
    void changed();
    void statusTextChanged();
    void commandLineChanged();

private:
    void setText(QString& field, const QString& text);

    QString m_statusText = QStringLiteral("Program Stopped");
    QString m_commandLine;
    QString m_launchLine;
    QString m_caption = QStringLiteral("Tallowick");
    QString m_programFolderText = QStringLiteral("Tallowick:");
    QString m_instanceFolderText = QStringLiteral("Config Dir:");
    QString m_serverFolderText = QStringLiteral("Server Dir:");
    bool m_menuStartEnabled = true;
    bool m_menuStopEnabled = true;
    bool m_minimized = false;
    bool m_expanded = false;
    QString m_expandCaption = QStringLiteral("More");
    QString m_queryStatusText;
    QString m_queryHostText;
    QString m_queryPortText;
    QString m_maxClientsText = QStringLiteral("MaxClients N/A");
    QString m_playersText = QStringLiteral("0/0");
    QString m_reportedMap;
    PlayerHistory m_playerHistory;
};
