// Condition tags, evaluated in one pass with a stack of open blocks.
#include "supervisor/web/condition_tags.h"

#include <map>
#include <vector>

#include "supervisor/config/known_programs.h"
#include "supervisor/config/server_path.h"

namespace {

const QString kOpen = QStringLiteral("<TK");
const QString kClose = QStringLiteral("</TK>");

/// The number at the start of the text, as a whole number; digits beyond 16 bits keep their
/// low bits, so a long run of digits never overflows.
qint64 leadingBits(const QString& text)
{
    quint64 n = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            break;
        n = (n * 10 + static_cast<quint64>(c.digitValue())) & 0xFFFFFFFFu;
    }
    return static_cast<qint64>(n);
}

class Tester {
public:
    explicit Tester(const ConditionFacts& facts) : m_facts(facts) {}

    bool test(QString condition)
    {
        bool invert = false;
        if (condition.startsWith(QLatin1String("-R-"))) {
            invert = true;
            condition.remove(0, 3);
        }
        if (m_facts.view == ConditionView::AnyUser && aboutTheUser(condition))
            return true;
        if (m_facts.view != ConditionView::Request && aboutTheServer(condition))
            return true;  // shown or not, inverted or not, depends on a state that may change
        return holds(condition) != invert;
    }

private:
    static bool aboutTheUser(const QString& c)
    {
        return c.startsWith(QLatin1String("SECFL")) || c.startsWith(QLatin1String("USERNAME="))
            || c.startsWith(QLatin1String("USERIP="));
    }

    static bool aboutTheServer(const QString& c)
    {
        for (const char* prefix : {"ROTATE", "SERVERRUNNING", "UPDATERUNNING", "ACCEPTINGCONNECTIONS", "PAGE=", "_APP_"}) {
            if (c.startsWith(QLatin1String(prefix)))
                return true;
        }
        return false;
    }

    bool holds(const QString& c)
    {
        const auto after = [&c](const char* prefix) { return c.mid(static_cast<qsizetype>(qstrlen(prefix))); };
        if (c.startsWith(QLatin1String("SECFL")))
            return (leadingBits(after("SECFL")) & m_facts.level) > 0;
        if (c.startsWith(QLatin1String("USERNAME=")))
            return after("USERNAME=") == m_facts.userName.toUpper();
        if (c.startsWith(QLatin1String("USERIP=")))
            return resolved(after("USERIP=")) == m_facts.userIp;
        if (c.startsWith(QLatin1String("ROTATE")))
            return m_facts.rotationFileExists;
        if (c.startsWith(QLatin1String("SERVERRUNNING")))
            return m_facts.serverRunning;
        if (c.startsWith(QLatin1String("UPDATERUNNING")))
            return m_facts.serverRunning && runsProgram(m_facts.launchLine, QStringLiteral("ZIVERIVORUZARE.EXE"));
        if (c.startsWith(QLatin1String("ACCEPTINGCONNECTIONS")))
            return m_facts.replyCount > 0 && m_facts.unansweredQueries <= 1;
        if (c.startsWith(QLatin1String("PAGE=")))
            return after("PAGE=") == m_facts.selectedPage.toUpper();
        if (c.startsWith(QLatin1String("_APP_")))
            return after("_APP_").compare(executableName(m_facts.launchLine), Qt::CaseInsensitive) == 0;
        return false;
    }

    /// One lookup per host and page: a template may ask about the same host many times.
    QString resolved(const QString& host)
    {
        const auto found = m_resolved.find(host);
        if (found != m_resolved.end())
            return found->second;
        const QString address = m_facts.resolve ? m_facts.resolve(host) : host;
        m_resolved.emplace(host, address);
        return address;
    }

    const ConditionFacts& m_facts;
    std::map<QString, QString> m_resolved;
};

}  // namespace

QString applyConditionTags(const QString& html, const ConditionFacts& facts)
{
    Tester tester(facts);
    QString out;
    out.reserve(html.size());
    // One entry per open block: whether its content is shown. Blocks inside a hidden one are
    // hidden whatever their condition, so their conditions are not even tested.
    std::vector<bool> shown;
    const auto visible = [&shown] { return shown.empty() || shown.back(); };

    // The next opener, its ">" and the next closer are looked up again only once passed, so
    // the walk stays linear however the tags are laid out.
    qsizetype pos = 0;
    qsizetype open = -2;
    qsizetype tagEnd = -1;
    qsizetype tagEndOf = -1;  // the opener tagEnd belongs to
    qsizetype close = -2;
    const auto refresh = [&html, &pos](qsizetype& at, const QString& what) {
        if (at != -1 && at < pos)
            at = html.indexOf(what, pos, Qt::CaseInsensitive);
    };
    while (pos < html.size()) {
        refresh(open, kOpen);
        refresh(close, kClose);
        if (open >= 0 && tagEndOf != open) {
            tagEnd = html.indexOf(QLatin1Char('>'), open + kOpen.size());
            tagEndOf = open;
        }
        const bool opens = open >= 0 && tagEnd >= 0 && (shown.empty() || close < 0 || open < close);
        const qsizetype next = opens ? open : (shown.empty() ? -1 : close);
        if (next < 0) {
            if (visible())
                out += QStringView(html).mid(pos);
            break;
        }
        if (visible())
            out += QStringView(html).mid(pos, next - pos);
        if (opens) {
            const bool parentShown = visible();
            const QString condition = html.mid(open + kOpen.size(), tagEnd - open - kOpen.size()).toUpper();
            shown.push_back(parentShown && tester.test(condition));
            pos = tagEnd + 1;
        } else {
            shown.pop_back();
            pos = close + kClose.size();
        }
    }
    return out;
}

QString executableName(const QString& launchLine)
{
    const QString word = firstWordOf(launchLine).text;
    return word.mid(word.lastIndexOf(QLatin1Char('/')) + 1);
}
