// wwwconfig.cfg: the remote-access settings, the user and edit-file tables, stored command lines.
#include "supervisor/config/wwwconfig.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include <QRegularExpression>
#include <QStringList>

#include "common/settings/number_text.h"
#include "common/text/command_words.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/log_sink.h"

namespace {

const QString kFileName = QStringLiteral("wwwconfig.cfg");

constexpr double kMaxPort = 65535;
/// Words from this index on are one whole remaining text.
constexpr int kLastSplitIndex = 5;

const QString kRun = QStringLiteral("RUN ");

/// Short lines and lines starting with an apostrophe are comments.
bool isLookedAt(const QString& line)
{
    return line.size() > 6 && line.at(0) != QLatin1Char('\'');
}

QString replaced(const PageKeywords& pageKeywords, const QString& text)
{
    return pageKeywords ? pageKeywords(text) : text;
}

/// Reads the words of one line into the settings; one loader serves a whole file.
class LineLoader {
public:
    LineLoader(RemoteAccess& access, LogSink& log, ErrorReport& errors, const PageKeywords& pageKeywords)
        : m_access(access), m_log(log), m_errors(errors), m_pageKeywords(pageKeywords)
    {
    }

    void load(const QString& line)
    {
        // One pass over the line: positions instead of copies of what is left, so a line of
        // megabytes splits in linear time.
        const QStringView text(line);
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == QLatin1Char(' '))
            --end;
        qsizetype pos = 0;
        for (int index = 0; pos < end; ++index) {
            while (pos < end && text[pos] == QLatin1Char(' '))
                ++pos;
            const qsizetype blank = index < kLastSplitIndex ? text.indexOf(QLatin1Char(' '), pos) : -1;
            const qsizetype cut = blank >= 0 && blank < end ? blank + 1 : end;
            const QString word = trimBlanks(text.mid(pos, cut - pos).toString());
            pos = cut;
            if (index == 0) {
                m_key = word.toUpper();
                m_userAdded = false;
            } else if (index == 1) {
                // Not trimmed on the left: "AUTH My  Remote" keeps both blanks.
                firstValue(word, text.mid(pos, end - pos));
            } else if (m_key == QLatin1String("USER")) {
                userValue(index, word);
                if (index == 4)
                    index = -1;  // the next word is a key again
            }
        }
    }

private:
    void firstValue(const QString& word, QStringView rest)
    {
        const QString restOfLine = usesRest() ? rest.toString() : QString();
        const QString withRest = restOfLine.isEmpty() ? word : word + QLatin1Char(' ') + restOfLine;
        if (m_key == QLatin1String("PORT")) {
            const std::optional<double> port = parseLeadingNumber(replaced(m_pageKeywords, word));
            if (port && *port > 0 && *port <= kMaxPort)
                m_access.port = static_cast<int>(roundHalfEven(*port));
            else
                m_log.append(QStringLiteral("PORT value not in range (1-65535)"));
        } else if (m_key == QLatin1String("STOPGRACE")) {
            storeBounded(m_access.stopGrace, word, 3600, "STOPGRACE value not in range (0-3600)");
        } else if (m_key == QLatin1String("CONSOLELOG")) {
            storeBounded(m_access.consoleLogMB, word, 65536, "CONSOLELOG value not in range (0-65536)");
        } else if (m_key == QLatin1String("MAILSECURITY")) {
            if (const std::optional<MailSecurity> security = parseMailSecurity(word))
                m_access.mailSecurity = *security;
            else
                m_log.append(QStringLiteral("MAILSECURITY value not one of none, starttls, starttls-required, tls"));
        } else if (m_key == QLatin1String("IP")) {
            m_access.ip = word;
        } else if (m_key == QLatin1String("AUTH")) {
            m_access.realm = withRest;
        } else if (m_key == QLatin1String("BANNEDINPUT")) {
            m_access.bannedInput = withRest;
        } else if (m_key == QLatin1String("SYSTRAY")) {
            m_access.trayText = replaced(m_pageKeywords, word) + QLatin1Char(' ') + restOfLine;
        } else if (m_key == QLatin1String("PRERUN")) {
            const QString command = replaced(m_pageKeywords, word);
            m_access.preRun = restOfLine.isEmpty() ? command : command + QLatin1Char(' ') + restOfLine;
        } else if (m_key == QLatin1String("ALLOW")) {
            // Several lines add up; blanks or commas part the entries.
            m_access.metricsScrapers
                += withRest.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        } else if (m_key == QLatin1String("USER")) {
            m_userName = word;
        } else if (m_key == QLatin1String("EDITFILE")) {
            if (m_access.editFiles.size() < static_cast<size_t>(RemoteAccess::kSlots))
                m_access.editFiles.push_back({word, restOfLine});
            else
                reportFullTable(m_editFilesReported, QStringLiteral("EDITFILE"));
        }
    }

    bool usesRest() const
    {
        return m_key == QLatin1String("AUTH") || m_key == QLatin1String("BANNEDINPUT") || m_key == QLatin1String("SYSTRAY")
               || m_key == QLatin1String("PRERUN") || m_key == QLatin1String("EDITFILE") || m_key == QLatin1String("ALLOW");
    }

    // Entries past the table's end are reported once per load, however many there are.
    void reportFullTable(bool& reported, const QString& key)
    {
        if (reported)
            return;
        reported = true;
        m_errors.report(QStringLiteral("Cannot read %1: more than %2 %3 lines (the rest were skipped)")
                            .arg(kFileName)
                            .arg(RemoteAccess::kSlots)
                            .arg(key));
    }

    void userValue(int index, const QString& word)
    {
        if (index == 2) {
            // The entry exists once its password is read; a name alone adds nobody.
            if (m_access.users.size() < static_cast<size_t>(RemoteAccess::kSlots)) {
                m_access.users.push_back({m_userName, word, 0, 0});
                m_userAdded = true;
            } else {
                reportFullTable(m_usersReported, QStringLiteral("USER"));
            }
        } else if (m_userAdded && index == 3) {
            storeNumber(m_access.users.back().level, word, QStringLiteral("level"));
        } else if (m_userAdded && index == 4) {
            storeNumber(m_access.users.back().extra, word, QStringLiteral("fourth value"));
        }
    }

    /// A number from 0 to `max`; anything else (a word would read as 0) is logged and leaves the
    /// field as it was.
    void storeBounded(int& field, const QString& word, int max, const char* complaint)
    {
        const std::optional<double> number = parseLeadingNumber(word);
        if (!word.isEmpty() && word.front().isDigit() && number && *number >= 0 && *number <= max)
            field = static_cast<int>(roundHalfEven(*number));
        else
            m_log.append(QString::fromLatin1(complaint));
    }

    /// A value that does not fit 16 bits is reported and leaves the field as it was.
    void storeNumber(qint16& field, const QString& word, const QString& what)
    {
        const std::optional<double> number = parseLeadingNumber(word);
        const double rounded = number ? roundHalfEven(*number) : std::numeric_limits<double>::quiet_NaN();
        if (rounded >= std::numeric_limits<qint16>::min() && rounded <= std::numeric_limits<qint16>::max())
            field = static_cast<qint16>(rounded);
        else
            m_errors.report(QStringLiteral("Cannot read %1: the %2 of USER %3 must be a number from -32768 to 32767 (it was skipped)")
                                .arg(kFileName, what, m_userName));
    }

    RemoteAccess& m_access;
    LogSink& m_log;
    ErrorReport& m_errors;
    const PageKeywords& m_pageKeywords;
    QString m_key;
    QString m_userName;
    bool m_userAdded = false;
    bool m_usersReported = false;
    bool m_editFilesReported = false;
};

}  // namespace

namespace {

const std::pair<MailSecurity, const char*> kMailSecurityNames[] = {
    {MailSecurity::None, "none"},
    {MailSecurity::StartTls, "starttls"},
    {MailSecurity::StartTlsRequired, "starttls-required"},
    {MailSecurity::Tls, "tls"},
};

}  // namespace

std::optional<MailSecurity> parseMailSecurity(const QString& word)
{
    for (const auto& [security, name] : kMailSecurityNames)
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return security;
    return std::nullopt;
}

QString mailSecurityName(MailSecurity security)
{
    for (const auto& [value, name] : kMailSecurityNames)
        if (value == security)
            return QLatin1String(name);
    return {};
}

WwwConfig::WwwConfig(LogSink& log, ErrorReport& errors, PageKeywords pageKeywords)
    : m_log(log), m_valueWarnings(log), m_errors(errors), m_pageKeywords(std::move(pageKeywords))
{
}

QString WwwConfig::filePath() const
{
    return findFile(m_folder, kFileName);
}

void WwwConfig::load(RemoteAccess& access)
{
    access.port = 0;
    access.ip = QStringLiteral("0.0.0.0");
    access.realm = QStringLiteral("Tallowick Remote");
    access.stopGrace = RemoteAccess::kDefaultStopGrace;
    access.consoleLogMB = RemoteAccess::kDefaultConsoleLogMB;
    access.mailSecurity = MailSecurity::StartTls;
    // The tables are rebuilt on every load, so a user taken out of the file loses access at the
    // next reload instead of at the next restart. Tray text, pre-run and banned input are kept.
    access.users.clear();
    access.metricsScrapers.clear();
    access.editFiles.clear();

    const QString path = filePath();
    FileStatus status;
    const std::optional<QStringList> lines = readLines(path, &status);
    if (!lines) {
        if (status.announce && !status.missing())
            m_log.append(status.entry(path));
        m_valueWarnings.endRound();
        return;
    }
    // The file is read again every minute: a bad value is written once, not at every reading.
    LineLoader loader(access, m_valueWarnings, m_errors, m_pageKeywords);
    for (const QString& line : *lines) {
        if (isLookedAt(line))
            loader.load(line);
    }
    m_valueWarnings.endRound();
}

QString WwwConfig::savedCommandLine(const QString& option) const
{
    const QString key = (QStringLiteral("RUN") + option + QLatin1Char(' ')).toUpper();
    const std::optional<QStringList> lines = readLines(filePath());
    if (!lines)
        return {};
    QString result;
    for (const QString& line : *lines) {
        if (!isLookedAt(line) || line.left(key.size()).toUpper() != key)
            continue;
        // A "|" line loads as "Don't Bother" under every key, named ones included; cutting the
        // key's length off the stand-in text would leave a fragment of it.
        result = line.contains(QLatin1Char('|')) ? QStringLiteral("Don't Bother") : trimBlanks(line.mid(key.size()));
    }
    return replaced(m_pageKeywords, result);
}

void WwwConfig::saveCommandLine(const QString& commandLine)
{
    const QString path = filePath();
    const QString shownPath = m_folder + QLatin1Char('/') + kFileName;

    FileStatus status;
    std::optional<QStringList> lines = readLines(path, &status);
    if (!lines && !status.missing()) {
        // Something is there that cannot be read: rewriting it would lose what it holds.
        if (status.announce)
            m_log.append(status.entry(path));
        m_log.append(QStringLiteral("Error writing to file: ") + shownPath);
        return;
    }
    if (!lines)
        lines.emplace();

    // One command line must stay one line of the file; a break becomes a blank between words.
    QString runLine = kRun + commandLine;
    runLine.replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" "));

    // Every RUN line is replaced wherever it stands; a line is added only when there is none,
    // so saving again never grows the file.
    bool replacedAny = false;
    for (QString& line : *lines) {
        if (line.left(kRun.size()).toUpper() == kRun) {
            line = runLine;
            replacedAny = true;
        }
    }
    if (!replacedAny)
        lines->append(runLine);

    // The file holds web passwords: a new one is private, an existing one keeps its mode.
    status = writeFileAtomically(path, crlfLines(*lines), FileMode::PrivateWhenNew);
    if (!status.ok()) {
        if (status.announce && !status.refused.isEmpty())
            m_log.append(status.entry(path));
        m_log.append(QStringLiteral("Error writing to file: ") + shownPath);
        return;
    }
    if (!replacedAny)
        m_log.append(QStringLiteral("line RUN not found in wwwconfig.cfg - created line"));
}
