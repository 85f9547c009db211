// wwwconfig.cfg: web access, users, editable files and stored server command lines.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "supervisor/log/repeated_warnings.h"

class LogSink;
class ErrorReport;

struct WebUser {
    QString name;
    QString password;
    qint16 level = 0;
    qint16 extra = 0;  // read from the file, no effect
};

struct EditFile {
    QString name;
    QString fileSpec;  // path, optionally "?" and a variable name
};

/// How the mail client protects its dialogue (MAILSECURITY): never TLS; STARTTLS when the
/// server offers it; STARTTLS or nothing; TLS from the first byte (SMTPS, port 465).
enum class MailSecurity { None, StartTls, StartTlsRequired, Tls };
/// "none", "starttls", "starttls-required" or "tls"; nothing for any other word.
std::optional<MailSecurity> parseMailSecurity(const QString& word);
QString mailSecurityName(MailSecurity security);

struct RemoteAccess {
    static constexpr int kSlots = 101;
    int port = 0;  // 1 to 65535; 0: no web server
    QString ip = QStringLiteral("0.0.0.0");
    QString realm = QStringLiteral("Tallowick Remote");
    QString trayText;
    QString preRun;
    QString bannedInput;
    /// Seconds a stopped server has between SIGTERM and SIGKILL (STOPGRACE); 0: SIGKILL at once.
    int stopGrace = kDefaultStopGrace;
    /// Bound of console.log in MB (CONSOLELOG); 0: no bound.
    int consoleLogMB = kDefaultConsoleLogMB;
    /// Files written before the setting existed mean what the mail client did then.
    MailSecurity mailSecurity = MailSecurity::StartTls;
    static constexpr int kDefaultStopGrace = 5;
    static constexpr int kDefaultConsoleLogMB = 16;
    /// ALLOW: addresses and networks (CIDR) that may read /metrics without a login; nothing else
    /// opens to them.
    QStringList metricsScrapers;
    std::vector<WebUser> users;       // at most kSlots
    std::vector<EditFile> editFiles;  // at most kSlots
};

/// Page keywords of the web page, replaced in some values; identity until the web page exists.
using PageKeywords = std::function<QString(const QString&)>;

class WwwConfig {
public:
    WwwConfig(LogSink& log, ErrorReport& errors, PageKeywords pageKeywords);
    void setInstanceFolder(const QString& folder) { m_folder = folder; }
    QString filePath() const;

    /// Reloads the settings from the file; a missing file leaves the web server off.
    void load(RemoteAccess& access);
    /// The command line stored under "RUN" + option + " ", or empty text.
    QString savedCommandLine(const QString& option) const;
    /// Writes "RUN " + commandLine over every RUN line, or adds one.
    void saveCommandLine(const QString& commandLine);

private:
    LogSink& m_log;
    RepeatedWarnings m_valueWarnings;
    ErrorReport& m_errors;
    PageKeywords m_pageKeywords;
    QString m_folder;
};
