// Page keywords, looked up in one table and replaced in a single walk over the text.
#include "supervisor/web/page_keywords.h"

#include <optional>

#include <QHash>

#include "common/settings/number_text.h"
#include "common/settings/settings_record.h"
#include "supervisor/config/keywords.h"

namespace {

using Value = std::function<QString(const KeywordFacts&)>;

QString checked(bool on)
{
    return on ? QStringLiteral("checked") : QString();
}

/// Text from outside as the page shows it.
QString text(const KeywordFacts& f, const QString& value)
{
    return f.html ? value.toHtmlEscaped() : value;
}

QString valueAttribute(const KeywordFacts& f, const QString& value)
{
    return QStringLiteral("value=\"") + text(f, value) + QLatin1Char('"');
}

QString launchLine(const KeywordFacts& f)
{
    return expandKeywords(f.commandLine);
}

QString shown(const KeywordFacts& f, const QString& line)
{
    return text(f, f.html && f.masked ? f.masked(line) : line);
}

const SettingsRecord& settings(const KeywordFacts& f)
{
    static const SettingsRecord none;
    return f.settings ? *f.settings : none;
}

/// The keyword table, upper-cased, each token with both asterisks.
const QHash<QString, Value>& table()
{
    static const QHash<QString, Value> keywords = [] {
        QHash<QString, Value> t;
        t.insert(QStringLiteral("*TKFULLCOMMAND*"), [](const KeywordFacts& f) { return shown(f, launchLine(f)); });
        t.insert(QStringLiteral("*TKCOMMAND*"), [](const KeywordFacts& f) { return shown(f, withoutProgramFolder(launchLine(f))); });
        t.insert(QStringLiteral("*TKTIME*"), [](const KeywordFacts& f) { return f.now.toString(QStringLiteral("HH:mm:ss")); });
        t.insert(QStringLiteral("*TKDATE*"), [](const KeywordFacts& f) { return f.now.toString(QStringLiteral("MM-dd-yyyy")); });
        t.insert(QStringLiteral("*TKCONFIGNAME*"), [](const KeywordFacts& f) {
            return f.instanceFolder.mid(f.instanceFolder.lastIndexOf(QLatin1Char('/')) + 1);
        });
        t.insert(QStringLiteral("*TKCFGTKMIN*"), [](const KeywordFacts& f) { return checked(settings(f).startMinimized == 1); });
        t.insert(QStringLiteral("*TKCFGSVRMIN*"), [](const KeywordFacts& f) { return checked(settings(f).serverWindowMode == 1); });
        t.insert(QStringLiteral("*TKCFGLOGFILE*"), [](const KeywordFacts& f) { return checked(settings(f).writeLogFile == 1); });
        const struct { const char* name; double priority; } priorities[] = {
            {"*TKCFGPLOW*", 1}, {"*TKCFGPNORMAL*", 0}, {"*TKCFGPHIGH*", 2}, {"*TKCFGPREALTIME*", 3},
            {"*TKCFGPBELOWNORMAL*", 4}, {"*TKCFGPABOVENORMAL*", 5},
        };
        for (const auto& p : priorities) {
            const double priority = p.priority;
            t.insert(QLatin1String(p.name), [priority](const KeywordFacts& f) { return checked(settings(f).priority == priority); });
        }
        t.insert(QStringLiteral("*TKCFGDISABLEEC*"), [](const KeywordFacts& f) { return checked(settings(f).frozenCheckOff == 1); });
        t.insert(QStringLiteral("*TKCFGFORCERESTART*"), [](const KeywordFacts& f) { return valueAttribute(f, QString::number(settings(f).restartMins)); });
        t.insert(QStringLiteral("*TKCFGRESTARTDELAY*"), [](const KeywordFacts& f) { return valueAttribute(f, QString::number(settings(f).restartDelay)); });
        t.insert(QStringLiteral("*TKCFGCHECKSERVER*"), [](const KeywordFacts& f) {
            return valueAttribute(f, shownNumber(settings(f).checkIntervalMs / 1000.0));
        });
        t.insert(QStringLiteral("*TKCFGSMTPSERVER*"), [](const KeywordFacts& f) { return valueAttribute(f, settings(f).smtpServer); });
        t.insert(QStringLiteral("*TKCFGEMAILADDRESS*"), [](const KeywordFacts& f) { return valueAttribute(f, settings(f).emailAddress); });
        const struct { const char* name; int optionStyle; } boxes[] = {
            {"*TKROTATEDROPBOX*", 6}, {"*TKROTATEDROPBOXSHORT*", 7}, {"*TKROTATEDROPBOXFRIENDLY*", 8},
        };
        for (const auto& b : boxes) {
            const int optionStyle = b.optionStyle;
            t.insert(QLatin1String(b.name), [optionStyle](const KeywordFacts& f) { return f.rotationForm ? f.rotationForm(optionStyle) : QString(); });
        }
        t.insert(QStringLiteral("*TKVERSION*"), [](const KeywordFacts&) { return QStringLiteral("V0.95b"); });
        t.insert(QStringLiteral("*FRIENDLYTKCOMMAND*"), [](const KeywordFacts& f) { return text(f, f.statusText); });
        t.insert(QStringLiteral("*TKPORT*"), [](const KeywordFacts& f) { return QString::number(f.webPort); });
        t.insert(QStringLiteral("*TKIP*"), [](const KeywordFacts& f) { return text(f, f.webIp); });
        t.insert(QStringLiteral("*TKUSERNAME*"), [](const KeywordFacts& f) { return text(f, f.userName); });
        t.insert(QStringLiteral("*TKUSERPASS*"), [](const KeywordFacts& f) { return text(f, f.userPassword); });
        t.insert(QStringLiteral("*TKUSERIP*"), [](const KeywordFacts& f) { return text(f, f.userIp); });
        return t;
    }();
    return keywords;
}

bool startsWithAt(const QString& text, qsizetype at, QLatin1String prefix)
{
    return QStringView(text).mid(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

/// The value of the token text[start..close] (both asterisks), or nothing when it is no keyword.
std::optional<QString> valueOf(const QString& source, qsizetype start, qsizetype close, const KeywordFacts& facts)
{
    const QString token = source.mid(start, close - start + 1);
    const QString upper = token.toUpper();
    if (const auto found = table().constFind(upper); found != table().constEnd())
        return (*found)(facts);
    const QString name = token.mid(1, token.size() - 2);  // without the asterisks
    if (upper.startsWith(QLatin1String("*TKFEV-"))) {
        if (facts.fileValue) {
            // The edit name is everything after the first "-", in its own case.
            if (std::optional<QString> value = facts.fileValue(name.mid(name.indexOf(QLatin1Char('-')) + 1)))
                return text(facts, *value);
        }
        return std::nullopt;
    }
    if (upper.startsWith(QLatin1String("*TKCEV-")))
        return text(facts, keywordValue(facts.commandLine, QStringLiteral("*TK") + name.mid(6) + QLatin1Char('*')));
    if (upper.startsWith(QLatin1String("*TKV")))
        return text(facts, keywordValue(facts.commandLine, name.mid(3) + QLatin1Char('*')));
    return std::nullopt;
}

}  // namespace

void replacePageKeywords(QString& page, const KeywordFacts& facts)
{
    const QString& text = page;
    QString out;
    qsizetype copied = 0;
    qsizetype pos = text.indexOf(QLatin1Char('*'));
    while (pos >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('*'), pos + 1);
        if (close < 0)
            break;
        const bool candidate = startsWithAt(text, pos, QLatin1String("*TK")) || startsWithAt(text, pos, QLatin1String("*FRIENDLYTKCOMMAND*"));
        std::optional<QString> value = candidate ? valueOf(text, pos, close, facts) : std::nullopt;
        if (!value) {
            // Not a keyword: its closing asterisk may open the next one.
            pos = close;
            continue;
        }
        if (out.isEmpty())
            out.reserve(text.size());
        out += QStringView(text).mid(copied, pos - copied);
        out += *value;
        copied = close + 1;
        pos = text.indexOf(QLatin1Char('*'), copied);
    }
    if (copied == 0)
        return;
    out += QStringView(text).mid(copied);
    page = out;
}

QString shownNumber(double value)
{
    const QString text = numberText(value);
    return text.startsWith(QLatin1Char('.')) ? QLatin1Char('0') + text : text;
}
