// The hand-over's argument record.
#include "supervisor/supervision/hand_over/resume_arguments.h"

#include <limits>

#include "common/self_update/update_files.h"
#include "common/text/byte_text.h"
#include "common/text/text_files.h"

namespace {

// Token, blank: an option an older reader does not know, so it reads the rest of the line.
constexpr QByteArrayView kMarker = "/ARGS2 ";
constexpr QByteArrayView kLineEnd = "\r\n";

void appendField(QByteArray& out, QByteArrayView tag, const QString& value)
{
    const QByteArray bytes = bytesFromText(value);
    out += tag;
    out += ' ';
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
    out += kLineEnd;
}

// One "<tag> <count>:<bytes>\r\n" at `at`; false when it is not one.
bool takeField(QByteArrayView bytes, qsizetype& at, QByteArrayView& tag, QByteArrayView& value)
{
    const qsizetype blank = bytes.indexOf(' ', at);
    if (blank <= at)
        return false;
    tag = bytes.sliced(at, blank - at);
    qsizetype i = blank + 1;
    qint64 count = 0;
    const qsizetype digitsFrom = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
        if (count > (std::numeric_limits<qint64>::max() - 9) / 10)
            return false;
        count = count * 10 + (bytes[i] - '0');
        ++i;
    }
    if (i == digitsFrom || i >= bytes.size() || bytes[i] != ':')
        return false;
    ++i;
    if (count > bytes.size() - i || bytes.size() - i - count < kLineEnd.size()
        || bytes.sliced(i + count, kLineEnd.size()) != kLineEnd)
        return false;
    value = bytes.sliced(i, count);
    at = i + count + kLineEnd.size();
    return true;
}

}  // namespace

QByteArray encodeResumeArguments(const ResumeArguments& arguments)
{
    // The older reader's view: the options and the line on one line, line ends made blanks.
    QString legacy = arguments.options.join(QLatin1Char(' '));
    if (!arguments.line.isEmpty())
        legacy += (legacy.isEmpty() ? QString() : QStringLiteral(" ")) + arguments.line;
    legacy.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    QByteArray out = kMarker.toByteArray() + bytesFromText(legacy) + kLineEnd.toByteArray();
    if (arguments.headless)
        appendField(out, "headless", QString());
    for (const QString& option : arguments.options)
        appendField(out, "option", option);
    appendField(out, "line", arguments.line);
    return out;
}

StoredCommandLine decodeResumeArguments(const QByteArray& bytes)
{
    StoredCommandLine stored;
    qsizetype end = bytes.size();
    for (const char c : {'\r', '\n'}) {
        const qsizetype at = bytes.indexOf(c);
        if (at >= 0 && at < end)
            end = at;
    }
    const QByteArrayView first = QByteArrayView(bytes).first(end);
    if (!first.startsWith(kMarker)) {
        stored.firstLine = textFromBytes(first);
        return stored;
    }
    stored.firstLine = textFromBytes(first.sliced(kMarker.size()));
    if (bytes.sliced(end).startsWith(kLineEnd) == false)
        return stored;

    ResumeArguments arguments;
    bool hasLine = false;
    qsizetype at = end + kLineEnd.size();
    while (at < bytes.size()) {
        QByteArrayView tag;
        QByteArrayView value;
        if (!takeField(bytes, at, tag, value))
            return stored;
        if (tag == "headless")
            arguments.headless = true;
        else if (tag == "option")
            arguments.options << textFromBytes(value);
        else if (tag == "line") {
            arguments.line = textFromBytes(value);
            hasLine = true;
        }
        // Other tags are a later supervisor's: skipped.
    }
    if (hasLine)
        stored.arguments = arguments;
    return stored;
}

bool resumesHeadless(const QString& programFolder, const QStringList& args)
{
    if (args.isEmpty() || !args.first().startsWith(QLatin1String("/UPTK"), Qt::CaseInsensitive))
        return false;
    bool ok = false;
    const int slot = args.first().mid(5).toInt(&ok);
    if (!ok || slot < 1 || slot > 255)
        return false;
    const std::optional<QByteArray> bytes = readFileBytes(findFile(programFolder, updateCommandLineFile(slot)));
    const StoredCommandLine stored = decodeResumeArguments(bytes.value_or(QByteArray()));
    return stored.arguments && stored.arguments->headless;
}
