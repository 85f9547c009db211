// Form text: decoding, fields, screening and staged settings.
#include "supervisor/web/form_fields.h"

#include <cmath>
#include <limits>

#include "common/settings/number_text.h"
#include "common/settings/settings_file.h"
#include "common/settings/settings_limits.h"
#include "common/settings/settings_record.h"
#include "common/text/command_words.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/log_sink.h"
#include "supervisor/config/keywords.h"
#include "supervisor/web/http_request.h"

namespace {

constexpr int kMaxBannedWords = 101;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// C0 and DEL: a TAB or a line end would split the launch line, a NUL would cut it.
bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

/// What the launch line's word splitter (splitCommandWords) takes as a word break, a quote or
/// an escape: a value with one of them would be more or other words than the one it replaces.
bool breaksCommandWord(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\');
}

bool keepsEscaped(int code)
{
    return code == '%' || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

/// A whole number of the type's range, rounded half to even; nothing (and an error report)
/// outside it.
template <typename T>
std::optional<T> wholeNumber(const QString& text, ErrorReport& errors, const QString& field)
{
    const double n = roundHalfEven(parseLeadingNumber(text).value_or(std::numeric_limits<double>::infinity()));
    if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max())
        return static_cast<T>(n);
    errors.report(QStringLiteral("Settings form: %1 must be a whole number from %2 to %3 (it was not applied)")
                      .arg(field)
                      .arg(static_cast<qint64>(std::numeric_limits<T>::min()))
                      .arg(static_cast<qint64>(std::numeric_limits<T>::max())));
    return std::nullopt;
}

}  // namespace

QString urlDecode(const QString& encoded)
{
    QByteArray bytes = bytesFromText(encoded);
    bytes.replace('+', ' ');
    // One walk does what replacing code after code would: a decoded byte is never "%" or a hex
    // digit, so it cannot form or break another escape.
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int high = hexDigit(bytes[i + 1]);
            const int low = hexDigit(bytes[i + 2]);
            if (high >= 0 && low >= 0 && !keepsEscaped(high * 16 + low)) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    out.replace("%25", "%");
    return requestText(out);
}

std::vector<FormField> formFields(QString formText)
{
    std::vector<FormField> fields;
    if (!formText.endsWith(QLatin1Char('&')))
        formText += QLatin1Char('&');
    while (!formText.isEmpty()) {
        if (formText.startsWith(QLatin1Char('&')))
            formText.remove(0, 1);
        if (formText.isEmpty())
            break;
        FormField field;
        const qsizetype eq = formText.indexOf(QLatin1Char('='));
        if (eq < 0) {
            fields.push_back({QStringLiteral("null"), QStringLiteral("null")});
            break;
        }
        const QString name = trimBlanks(formText.left(eq).toUpper());
        formText.remove(0, eq + 1);
        qsizetype amp = formText.indexOf(QLatin1Char('&'));
        if (amp < 0)
            amp = formText.size();
        const QString value = trimBlanks(formText.left(amp));
        formText.remove(0, amp + 1);
        field.name = trimBlanks(urlDecode(name));
        field.value = trimBlanks(urlDecode(value));
        if (field.value.endsWith(QLatin1Char('\r')))
            field.value.chop(1);
        else if (field.value.endsWith(QLatin1String("\r\n")) && field.value.size() > 1)
            field.value.chop(2);
        fields.push_back(field);
    }
    return fields;
}

QString keywordRefusal(const QString& name, const QString& value, const QStringList& bannedWords, LogSink& log)
{
    QString why;
    for (const QString& word : bannedWords) {
        if (value.contains(word, Qt::CaseInsensitive)) {
            log.append(QStringLiteral("BannedInput Keyword Found"));
            if (why.isEmpty())
                why = QStringLiteral("the value holds a banned word");
        }
    }
    if (!why.isEmpty())
        return why;
    if (value.contains(QLatin1String("..")))
        return QStringLiteral("the value holds \"..\" (a way out of the folder)");
    if (value.startsWith(QLatin1Char('/')) || value.contains(QLatin1String(" /")))
        return QStringLiteral("the value is an absolute path");
    for (const char* forbidden : {"*", "|", ":\\", " \\"}) {
        if (value.contains(QLatin1String(forbidden)))
            return QStringLiteral("the value holds \"") + QLatin1String(forbidden) + QLatin1Char('"');
    }
    const bool wholeLine = name == QLatin1String("*TKCOMMANDLINE*");
    for (const QChar c : value) {
        if (isControlCharacter(c))
            return QStringLiteral("the value holds a control character");
        if (!wholeLine && breaksCommandWord(c))
            return QStringLiteral("the value holds a blank, a quote or a backslash");
    }
    return {};
}

bool startsAProgram(const QString& line)
{
    const std::optional<QStringList> words = splitCommandWords(expandKeywords(line));
    return words && !words->isEmpty() && !words->first().isEmpty();
}

QStringList bannedWords(const QString& path, LogSink& log)
{
    const std::optional<QStringList> lines = readLines(path);
    if (!lines) {
        log.append(QStringLiteral("WARNING: failed to read banned word file ") + path);
        return {};
    }
    QStringList words;
    for (const QString& line : *lines) {
        if (!line.isEmpty() && words.size() < kMaxBannedWords)
            words << line;
    }
    return words;
}

void StagedSettings::stage(const FormField& field, ErrorReport& errors)
{
    const QString& n = field.name;
    const QString& v = field.value;
    if (n == QLatin1String("STARTTKMIN")) {
        startMinimised = wholeNumber<quint8>(v, errors, n);
    } else if (n == QLatin1String("STARTSMIN")) {
        windowMode = wholeNumber<quint8>(v, errors, n);
    } else if (n == QLatin1String("WRITELOG")) {
        writeLog = wholeNumber<quint8>(v, errors, n);
    } else if (n == QLatin1String("DISABLEEXTRACHECK")) {
        disableExtraChecks = wholeNumber<quint8>(v, errors, n);
    } else if (n == QLatin1String("PRORITY") || n == QLatin1String("PRIORITY")) {
        if (const std::optional<double> p = parseLeadingNumber(v))
            priority = *p;
        else
            errors.report(QStringLiteral("Settings form: %1 must be a number (it was not applied)").arg(n));
    } else if (n == QLatin1String("FORCERESTART")) {
        const double minutes = parseLeadingNumber(v).value_or(0);
        forceRestartMins = minutes * 1000 > std::numeric_limits<qint32>::max() ? std::optional<qint32>(2147483)
                                                                                : wholeNumber<qint32>(v, errors, n);
    } else if (n == QLatin1String("RESTARTDELAY")) {
        restartDelay = wholeNumber<qint16>(v, errors, n);
    } else if (n == QLatin1String("CHECK")) {
        // One range wherever an interval is typed: outside it the value is refused, not bent.
        const double ms = roundHalfEven(parseLeadingNumber(v).value_or(0) * 1000);
        if (!checkIntervalAllowed(ms)) {
            refused = true;
            errors.report(QStringLiteral("Settings form: CHECK must be %1 (it was not applied)").arg(checkIntervalRangeText()));
        } else {
            checkIntervalMs = static_cast<qint32>(ms);
        }
    } else if (n == QLatin1String("SMTPSERVER")) {
        mailServer = v;
    } else if (n == QLatin1String("EMAIL")) {
        recipient = v;
    } else if (n == QLatin1String("SAVECONFIG")) {
        save = wholeNumber<quint8>(v, errors, n);
    }
}

bool applyStagedSettings(const StagedSettings& s, qint16 level, SettingsRecord& r)
{
    const auto allowed = [level](int bit) { return (level & bit) != 0; };
    // Check boxes: a browser sends a ticked box and leaves an unticked one out.
    if (allowed(1))
        r.startMinimized = s.startMinimised.value_or(0);
    if (allowed(2))
        r.serverWindowMode = s.windowMode.value_or(0);
    if (allowed(4))
        r.writeLogFile = s.writeLog.value_or(0);
    if (allowed(8))
        r.frozenCheckOff = s.disableExtraChecks.value_or(0);
    if (allowed(16) && s.priority)
        r.priority = *s.priority;
    if (allowed(32) && s.forceRestartMins)
        r.restartMins = *s.forceRestartMins;
    if (allowed(64) && s.restartDelay)
        r.restartDelay = *s.restartDelay;
    if (allowed(128) && s.checkIntervalMs)
        r.checkIntervalMs = *s.checkIntervalMs;
    if (allowed(256) && s.mailServer)
        r.smtpServer = *s.mailServer;
    // The recipient before the save, so that a saved file holds the recipient just set.
    if (allowed(512) && s.recipient)
        r.emailAddress = *s.recipient;
    return allowed(1024) && s.save.value_or(0) == 1;
}
