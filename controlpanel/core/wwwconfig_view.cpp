// The wwwconfig.cfg view.
#include "controlpanel/core/wwwconfig_view.h"

#include "common/text/text_files.h"

namespace {

QString trimSpaces(QString line)
{
    qsizetype from = 0;
    while (from < line.size() && line.at(from) == QLatin1Char(' '))
        ++from;
    qsizetype to = line.size();
    while (to > from && line.at(to - 1) == QLatin1Char(' '))
        --to;
    return line.mid(from, to - from);
}

// A USER line's third word is a password: the frame is on screen, so it shows stars.
QString maskedUserLine(const QString& line)
{
    QStringList words = line.split(QLatin1Char(' '));
    int seen = 0;
    for (QString& word : words) {
        if (word.isEmpty())
            continue;
        if (++seen == 3) {
            word = QStringLiteral("********");
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

WwwConfigView readWwwConfigView(const QString& folder)
{
    WwwConfigView view;
    const std::optional<QStringList> lines = readLines(findFile(folder, QStringLiteral("wwwconfig.cfg")));
    if (!lines) {
        view.text = QStringLiteral("file not found");
        return view;
    }
    for (const QString& raw : *lines) {
        const QString line = trimSpaces(raw);
        if (line.size() < 7)
            continue;
        const QString upper = line.toUpper();
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString value = blank >= 0 ? line.mid(blank + 1) : line;
        if (upper.startsWith(QLatin1String("PORT")))
            view.port = value;
        else if (upper.startsWith(QLatin1String("IP")))
            view.ip = value;
        else if (upper.startsWith(QLatin1String("USER ")))
            view.text += maskedUserLine(line) + QLatin1Char('\n');
        else
            view.text += line + QLatin1Char('\n');
    }
    return view;
}
