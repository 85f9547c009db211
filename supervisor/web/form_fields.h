// Form submissions as text: URL decoding, the fields, screening of keyword values, and the
// settings a /config form stages.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

class ErrorReport;
class LogSink;
struct SettingsRecord;

/// "+" becomes a blank, then every "%" and two upper-case hex digits becomes its byte, except
/// for "%", digits and letters, then "%25" becomes "%". Lower-case escapes stay as they are.
QString urlDecode(const QString& encoded);

struct FormField {
    QString name;   // upper-cased, decoded, trimmed
    QString value;  // decoded, trimmed, without a text area's last line break
};

/// The fields of a form text ("a=1&b=2"), in order. A piece without "=" is the field
/// "null"="null" and ends the form.
std::vector<FormField> formFields(QString formText);

/// Why a keyword value must be refused, empty when it may be taken: a banned word (each one
/// found is logged as "BannedInput Keyword Found"), "*", "|", ":\", " \", "..", a leading "/"
/// or " /" (absolute paths), a control character (C0 or DEL), or, except for the whole command
/// line, a blank, a quote or a backslash (anything the launch's word splitter treats specially).
QString keywordRefusal(const QString& name, const QString& value, const QStringList& bannedWords, LogSink& log);

/// Writing an edit file takes the save bit: saving a file of the server is saving settings
/// too, and users of 2047 (every bit) keep it.
inline constexpr qint16 kEditFilesBit = 1024;

/// True when `line` still starts a program: its launch words (keywords expanded) split and the
/// first one is not empty.
bool startsAProgram(const QString& line);

/// The banned words: the non-empty lines of the file, at most 101; a file that cannot be read
/// logs its warning and bans nothing.
QStringList bannedWords(const QString& path, LogSink& log);

/// Settings a form carries, each only when its field was there.
struct StagedSettings {
    std::optional<quint8> startMinimised, windowMode, writeLog, disableExtraChecks, save;
    std::optional<double> priority;
    std::optional<qint32> forceRestartMins;
    std::optional<qint16> restartDelay;
    std::optional<qint32> checkIntervalMs;
    std::optional<QString> mailServer, recipient;
    bool refused = false;  // a value that must not be taken (a check interval outside 5 to 60 s)

    /// Takes the field when it names a setting. A number out of its range goes to the error
    /// report and is not taken.
    void stage(const FormField& field, ErrorReport& errors);
};

/// Applies what the user's level allows, bit by bit; a check box the form left out (browsers
/// send no unticked box) is 0. True when the settings file is to be saved.
bool applyStagedSettings(const StagedSettings& staged, qint16 level, SettingsRecord& settings);
