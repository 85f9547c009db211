// The rotation form and the edit files.
#include "supervisor/web/page_files.h"

#include <ctime>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHash>

#include "common/text/text_files.h"
#include "platform/log_sink.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/schedule/rotation_file.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

/// The names of one folder by their case-folded spelling, and when they were read.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};  // the folder's mtime when it was listed
    bool trusted = false;
    QHash<QString, QString> byFoldedName;
};

constexpr qsizetype kMaxListedFolders = 8;
// Folder times come from a coarse clock: an entry made in the same tick as the listing leaves
// the time as it was, so a listing read that soon after a change is not kept.
constexpr qint64 kTickSlackNs = 100'000'000;

qint64 nanoseconds(const timespec& t)
{
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

const FolderListing& folderListing(const QString& folder, const struct stat& st)
{
    static QHash<QString, FolderListing> listings;
    FolderListing& cached = listings[folder];
    if (cached.trusted && cached.device == st.st_dev && cached.inode == st.st_ino
        && nanoseconds(cached.changed) == nanoseconds(st.st_mtim))
        return cached;
    if (listings.size() > kMaxListedFolders) {
        listings.clear();
        return folderListing(folder, st);
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    cached = FolderListing{st.st_dev, st.st_ino, st.st_mtim, nanoseconds(now) - nanoseconds(st.st_mtim) > kTickSlackNs, {}};
    // The same listing findFile reads, so the first match is the same entry.
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    cached.byFoldedName.reserve(entries.size());
    for (const QString& entry : entries) {
        const QString folded = entry.toCaseFolded();
        if (!cached.byFoldedName.contains(folded))
            cached.byFoldedName.insert(folded, entry);
    }
    return cached;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString optionText(const QString& line, int optionStyle)
{
    const RotationLine split = splitStatusPrefix(line);
    if (optionStyle == 8)
        return split.status.value_or(line);
    if (optionStyle == 7)
        return withoutProgramFolder(split.command);
    return split.command;
}

/// Where the value of a variable's line starts and ends: after the name and its separators
/// (blanks, "=", an opening quote with a partner later on), before the closing quote or the
/// trailing blanks.
struct ValueSpan {
    qsizetype begin;
    qsizetype end;
};

ValueSpan valueSpan(const QString& line, qsizetype nameLength)
{
    qsizetype begin = nameLength;
    qsizetype end = line.size();
    while (begin < end) {
        const QChar c = line.at(begin);
        if (c == QLatin1Char('"')) {
            const qsizetype partner = line.indexOf(QLatin1Char('"'), begin + 1);
            if (partner > begin)
                return {begin + 1, partner};
            ++begin;  // a lone quote is dropped like a blank
            continue;
        }
        if (c != QLatin1Char(' ') && c != QLatin1Char('='))
            break;
        ++begin;
    }
    while (end > begin && line.at(end - 1) == QLatin1Char(' '))
        --end;
    return {begin, end};
}

bool startsWithVariable(const QString& line, const QString& variable)
{
    if (variable.isEmpty() || line.size() <= variable.size() || !line.startsWith(variable, Qt::CaseInsensitive))
        return false;
    const QChar after = line.at(variable.size());
    return after == QLatin1Char(' ') || after == QLatin1Char('=');
}

}  // namespace

QString findPageFile(const QString& folder, const QString& name)
{
    const QString exact = folder + QLatin1Char('/') + name;
    struct stat st {};
    if (::lstat(QFile::encodeName(exact).constData(), &st) == 0)
        return exact;
    if (::stat(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return exact;
    const FolderListing& listing = folderListing(folder, st);
    const auto found = listing.byFoldedName.constFind(name.toCaseFolded());
    return found == listing.byFoldedName.constEnd() ? exact : folder + QLatin1Char('/') + *found;
}

void TemplateMisses::lookedUp(const QString& name, const QStringList& misses)
{
    RepeatedWarnings& warnings = m_byTemplate.try_emplace(name, m_log).first->second;
    for (const QString& miss : misses)
        warnings.append(miss);
    warnings.endRound();
}

QString rotationFormHtml(const QStringList& fileLines, int optionStyle, const QString& current)
{
    QString html = QStringLiteral("<FORM ACTION=\"/rotate\" METHOD=\"get\" ENCTYPE=\"application/x-www-form-urlencoded\" accept-charset=\"utf-8\">")
                   + kCrLf + QStringLiteral("<SELECT NAME=\"ROTATECMD\">");
    html += QStringLiteral("<OPTION VALUE=\"-1\">") + current.toHtmlEscaped() + kCrLf;
    const QStringList lines = rotationLines(fileLines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).size() > 1) {
            html += QStringLiteral("<OPTION VALUE=") + quoted(QString::number(i)) + QLatin1Char('>')
                    + optionText(lines.at(i), optionStyle).toHtmlEscaped() + kCrLf;
        }
    }
    return html + QStringLiteral("</SELECT><input type=\"submit\" value=\"Run\"></form>");
}

QString rotationFileForm(const QString& instanceFolder, const QString& fileName, int optionStyle, const QString& current,
                          LogSink& log)
{
    const std::optional<QStringList> lines = readLines(findPageFile(instanceFolder, fileName));
    if (!lines) {
        const QString message = QStringLiteral("Rotation File ") + instanceFolder + QLatin1Char('/') + fileName + QStringLiteral(" Not found!");
        log.append(message);
        return QStringLiteral("<!-- ") + message.toHtmlEscaped() + QStringLiteral(" -->");
    }
    return rotationFormHtml(*lines, optionStyle, current);
}

QString variableValue(const QString& variable, const QString& text)
{
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    QString line = lineEnd < 0 ? text : text.left(lineEnd);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (!startsWithVariable(line, variable))
        return {};
    const ValueSpan span = valueSpan(line, variable.size());
    return line.mid(span.begin, span.end - span.begin);
}

QStringList withVariable(const QStringList& lines, const QString& variable, const QString& value)
{
    QStringList out = lines;
    for (QString& line : out) {
        if (!startsWithVariable(line, variable))
            continue;
        const ValueSpan span = valueSpan(line, variable.size());
        line = line.left(span.begin) + value + line.mid(span.end);
    }
    return out;
}

EditTarget editTarget(const QString& fileSpec, const QString& commandLine, const QString& instanceFolder)
{
    QString named = fileSpec;
    for (qsizetype at = named.indexOf(QLatin1String("*TKCEV-"), 0, Qt::CaseInsensitive); at >= 0;
         at = named.indexOf(QLatin1String("*TKCEV-"), at, Qt::CaseInsensitive)) {
        const qsizetype close = named.indexOf(QLatin1Char('*'), at + 7);
        if (close < 0)
            break;
        const QString name = named.mid(at + 7, close - at - 7);
        const QString value = keywordValue(commandLine, QStringLiteral("*TK") + name + QLatin1Char('*'));
        named = named.left(at) + value + named.mid(close + 1);
        at += value.size();  // a value is never searched again
    }
    EditTarget target;
    const qsizetype question = named.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        target.variable = named.mid(question + 1).trimmed().toUpper();
        named = named.left(question);
    }
    named = named.trimmed();
    target.path = named.startsWith(QLatin1Char('/')) ? named : instanceFolder + QLatin1Char('/') + named;
    return target;
}

QString editFileText(const EditFile& slot, const QString& commandLine, const QString& instanceFolder, LogSink& log)
{
    const EditTarget target = editTarget(slot.fileSpec, commandLine, instanceFolder);
    const std::optional<QByteArray> bytes = readFileBytes(target.path);
    if (!bytes) {
        log.append(QStringLiteral("Unable to open ") + target.path);
        return QStringLiteral("Unable to open file");
    }
    if (target.variable.isEmpty())
        return textFromBytes(*bytes);
    for (const QString& line : splitLines(*bytes)) {
        const QString value = variableValue(target.variable, line);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool saveEditFile(const RemoteAccess& access, const QString& fieldName, const QString& value,
                      const QString& commandLine, const QString& instanceFolder, LogSink& log)
{
    QString name = fieldName;
    if (name.startsWith(QLatin1String("*TKFE-"), Qt::CaseInsensitive))
        name.remove(0, 6);
    if (name.endsWith(QLatin1Char('*')))
        name.chop(1);
    const EditFile* slot = nullptr;
    for (const EditFile& file : access.editFiles) {
        if (file.name.isEmpty())
            break;
        if (file.name.compare(name, Qt::CaseInsensitive) == 0) {
            slot = &file;
            break;
        }
    }
    if (!slot || slot->fileSpec.isEmpty())
        return false;

    const EditTarget target = editTarget(slot->fileSpec, commandLine, instanceFolder);

    QStringList lines;
    if (target.variable.isEmpty()) {
        lines << value;
    } else {
        const std::optional<QStringList> old = readLines(target.path);
        if (!old) {
            log.append(QStringLiteral("Unable to open ") + target.path);
            return false;
        }
        // One line: a variable's value never spills onto lines of its own.
        QString firstLine = value;
        for (const QChar end : {QLatin1Char('\r'), QLatin1Char('\n')}) {
            if (const qsizetype at = firstLine.indexOf(end); at >= 0)
                firstLine.truncate(at);
        }
        lines = withVariable(*old, target.variable, firstLine);
    }
    // Replaced whole or not at all, keeping its mode; links and non-files follow the file rule.
    if (!writeFileAtomically(target.path, crlfLines(lines), FileMode::Shared).ok()) {
        log.append(QStringLiteral("Unable to open ") + target.path);
        return false;
    }
    return true;
}
