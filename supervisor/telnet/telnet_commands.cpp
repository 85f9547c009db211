// Shell lines for a Linux host, and what its answers say.
#include "supervisor/telnet/telnet_commands.h"

#include <QStringList>

#include "common/text/arguments.h"
#include "common/text/command_words.h"
#include "supervisor/telnet/remote_record.h"

namespace {

const QString kDiscardOutput = QStringLiteral(" > /dev/null&");
constexpr qsizetype kMaxPidDigits = 10;

QString markerText(const char* word)
{
    return QStringLiteral("TK-") + QLatin1String(word) + QLatin1Char('-');
}

QString markedAnswer(const QString& test, const char* yes, const char* no, const QString& pid)
{
    // The empty quotes split the marker in the echo, never in the shell's output.
    return test + QStringLiteral(" 2>/dev/null && echo ") + markerText(yes) + QStringLiteral("\"\"") + pid
           + QStringLiteral(" || echo ") + markerText(no) + QStringLiteral("\"\"") + pid;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<RemoteStart> remoteStart(const QString& command)
{
    const std::optional<QStringList> words = splitCommandWords(command);
    if (!words || words->isEmpty() || words->first().isEmpty())
        return std::nullopt;
    QStringList args = *words;
    RemoteStart start;
    if (command.left(3).contains(QLatin1Char('/'))) {
        const QString path = args.first();
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || slash + 1 == path.size())
            return std::nullopt;
        start.cdLine = QStringLiteral("cd ") + shellWords({path.left(slash + 1)});
        args.first() = path.mid(slash + 1);
        start.startLine = QStringLiteral("./") + shellWords(args) + kDiscardOutput;
    } else {
        // An earlier start may have left the shell in another folder.
        start.startLine = QStringLiteral("cd; ./") + shellWords(args) + kDiscardOutput;
    }
    return start;
}

QByteArray answerMarker(const char* word, const QString& pid)
{
    return (markerText(word) + pid).toLatin1();
}

QString killLine(const QString& pid)
{
    return markedAnswer(QStringLiteral("kill ") + pid, "KILLED", "GONE", pid);
}

QString checkLine(const QString& pid)
{
    return markedAnswer(QStringLiteral("kill -0 ") + pid, "ALIVE", "GONE", pid);
}

QString startTimeLine(const QString& pid)
{
    return QStringLiteral("echo ") + markerText("START") + QStringLiteral("\"\"") + pid
           + QStringLiteral(" $(cat /proc/sys/kernel/random/boot_id 2>/dev/null) $(sed 's/.*) //' /proc/") + pid
           + QStringLiteral("/stat 2>/dev/null | cut -d' ' -f20)");
}

std::optional<QString> startTimeAnswer(const QByteArray& text, const QString& pid)
{
    const QByteArray marker = answerMarker("START", pid);
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const qsizetype rest = at + marker.size();
        // TK-START-42 is no answer for 4.
        if (rest < text.size() && text.at(rest) != ' ' && text.at(rest) != '\r' && text.at(rest) != '\n')
            continue;
        const qsizetype end = text.indexOf('\n', rest);
        const qsizetype cr = text.indexOf('\r', rest);
        const qsizetype lineEnd = cr >= 0 && (end < 0 || cr < end) ? cr : end;
        if (lineEnd < 0)
            return std::nullopt;
        const QStringList words = QString::fromLatin1(text.mid(rest, lineEnd - rest)).split(u' ', Qt::SkipEmptyParts);
        // Both the boot and the start are needed: either alone proves nothing.
        if (words.size() != 2)
            return QString();
        return checkedStartTime(words.join(u' '));
    }
    return std::nullopt;
}

bool endsWithPrompt(const QByteArray& text, QByteArrayView prompt)
{
    qsizetype end = text.size();
    while (end > 0 && isBlank(text.at(end - 1)))
        --end;
    return !prompt.isEmpty() && QByteArrayView(text).first(end).endsWith(prompt);
}

QString jobPid(const QByteArray& text)
{
    for (qsizetype at = text.indexOf("] "); at >= 0; at = text.indexOf("] ", at + 1)) {
        qsizetype i = at + 2;
        const qsizetype first = i;
        while (i < text.size() && i - first <= kMaxPidDigits && text.at(i) >= '0' && text.at(i) <= '9')
            ++i;
        const qsizetype digits = i - first;
        if (digits == 0 || digits > kMaxPidDigits)
            continue;
        if (i < text.size() && (text.at(i) == '\r' || text.at(i) == '\n'))
            return QString::fromLatin1(text.mid(first, digits));
    }
    return {};
}
