// What the main window shows of supervision. The engine writes it; the window only renders it.
#pragma once

#include <QObject>
#include <QString>

class SupervisorState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Status text.
    QString Label3() const { return m_Label3; }
    void setLabel3(const QString& text);
    /// The server command line, keywords included. Setting it runs its change handler.
    QString Text1() const { return m_Text1; }
    void setText1(const QString& text);
    /// The launch line: the command line with keywords replaced.
    QString txtStart() const { return m_txtStart; }
    void setTxtStart(const QString& text);

    QString caption() const { return m_caption; }
    void setCaption(const QString& text);
    QString DirTallowick() const { return m_DirTallowick; }
    void setDirTallowick(const QString& text);
    QString DirConfig() const { return m_DirConfig; }
    void setDirConfig(const QString& text);
    QString DirServer() const { return m_DirServer; }
    void setDirServer(const QString& text);

    bool menuStartEnabled() const { return m_menuStartEnabled; }
    void setMenuStartEnabled(bool on);
    bool menuStopEnabled() const { return m_menuStopEnabled; }
    void setMenuStopEnabled(bool on);

    /// Window state asked for by the settings (minimised or normal).
    bool minimized() const { return m_minimized; }
    void setMinimized(bool on);
    /// Expanded view with the log box; the toggle's caption follows it.
    bool expanded() const { return m_expanded; }
    QString Command3() const { return m_Command3; }
    void setExpanded(bool on, const QString& toggleCaption);

    /// Query labels: the query's state, the address and port asked, the player limit in force
    /// and the players the last reply gave.
    QString udpcheck() const { return m_udpcheck; }
    void setUdpcheck(const QString& text);
    QString QueryIP() const { return m_QueryIP; }
    void setQueryIP(const QString& text);
    QString QueryPort() const { return m_QueryPort; }
    void setQueryPort(const QString& text);
    QString MaxClients() const { return m_MaxClients; }
    void setMaxClients(const QString& text);
    QString CurrentPlayers() const { return m_CurrentPlayers; }
    void setCurrentPlayers(const QString& text);

signals:
    void changed();
    void Label3Changed();
    void Text1Changed();

private:
    void setText(QString& field, const QString& text);

    QString m_Label3 = QStringLiteral("Program Stopped");
    QString m_Text1;
    QString m_txtStart;
    QString m_caption = QStringLiteral("Tallowick");
    QString m_DirTallowick = QStringLiteral("Tallowick:");
    QString m_DirConfig = QStringLiteral("Config Dir:");
    QString m_DirServer = QStringLiteral("Server Dir:");
    bool m_menuStartEnabled = true;
    bool m_menuStopEnabled = true;
    bool m_minimized = false;
    bool m_expanded = false;
    QString m_Command3 = QStringLiteral("More");
    QString m_udpcheck;
    QString m_QueryIP;
    QString m_QueryPort;
    QString m_MaxClients = QStringLiteral("MaxClients N/A");
    QString m_CurrentPlayers = QStringLiteral("0/0");
};
