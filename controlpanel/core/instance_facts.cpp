// What the panel's table shows of an instance.
#include "controlpanel/core/instance_facts.h"

#include <optional>

#include <QStringList>

#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "supervisor/query/query_target.h"

QString savedRunLine(const QString& folder)
{
    const std::optional<QStringList> lines = readLines(findFile(folder, QStringLiteral("wwwconfig.cfg")));
    if (!lines)
        return {};
    QString found;
    for (const QString& line : *lines)
        if (line.size() > 6 && line.at(0) != QLatin1Char('\'') && line.left(4).compare(QLatin1String("RUN "), Qt::CaseInsensitive) == 0)
            found = line.mid(4).trimmed();
    return maskSecrets(found);
}

int serverPortOf(const QString& line)
{
    return line.isEmpty() ? 0 : queryPortNumber(detectQueryTarget(line, false).port);
}

InstanceFacts readInstanceFacts(const QString& folder)
{
    InstanceFacts facts;
    facts.commandLine = savedRunLine(folder);
    if (const int port = serverPortOf(facts.commandLine); port > 0)
        facts.port = QString::number(port);
    return facts;
}

namespace {

// The value of the digit run at `at`, and where it ends.
qsizetype digitRun(const QString& s, qsizetype at, QStringView* digits)
{
    qsizetype end = at;
    while (end < s.size() && s.at(end).isDigit())
        ++end;
    qsizetype first = at;
    while (first + 1 < end && s.at(first) == QLatin1Char('0'))
        ++first;  // leading zeros do not make a number larger
    *digits = QStringView(s).mid(first, end - first);
    return end;
}

}  // namespace

bool nameBefore(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            QStringView da;
            QStringView db;
            i = digitRun(a, i, &da);
            j = digitRun(b, j, &db);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b;
}
