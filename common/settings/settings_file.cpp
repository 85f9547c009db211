// tallowick.cfg: 26 positional lines read into and written from the settings record.
#include "common/settings/settings_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include <QScopeGuard>
#include <QStringList>

#include "common/settings/number_text.h"
#include "common/settings/settings_limits.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/log_sink.h"

namespace {

constexpr int kAllLines = 26;
constexpr int kPanelLines = 23;
constexpr int kCrashListAfterLine = 25;

const QString kFileName = QStringLiteral("tallowick.cfg");

/// A millisecond field that the file holds in seconds.
struct Seconds {
    int32_t SettingsRecord::*member;
};

using Field = std::variant<uint8_t SettingsRecord::*, int16_t SettingsRecord::*, int32_t SettingsRecord::*,
                           Seconds, double SettingsRecord::*, QString SettingsRecord::*>;

// The file's lines in order; a value's meaning is its position alone.
const std::array<Field, kAllLines> kFields = {
    &SettingsRecord::startMinimized,
    &SettingsRecord::serverWindowMode,
    &SettingsRecord::restartMins,
    &SettingsRecord::writeLogFile,
    &SettingsRecord::priority,
    &SettingsRecord::restartDelay,
    Seconds{&SettingsRecord::checkIntervalMs},
    &SettingsRecord::frozenCheckOff,
    &SettingsRecord::smtpServer,
    &SettingsRecord::emailAddress,
    &SettingsRecord::linuxHost,
    &SettingsRecord::telnetUser,
    &SettingsRecord::telnetPassword,
    &SettingsRecord::loopMins,
    &SettingsRecord::loopCrashes,
    &SettingsRecord::cpuAffinity,
    &SettingsRecord::queryDisabled,
    &SettingsRecord::allowPublicServers,
    &SettingsRecord::maxClients,
    &SettingsRecord::softStartOff,
    &SettingsRecord::maxQueryFails,
    &SettingsRecord::startupDelay,
    &SettingsRecord::emailLog,
    &SettingsRecord::emailUser,
    &SettingsRecord::emailPassword,
    &SettingsRecord::cpuAffinityOnlyOnStart,
};

template <typename T>
bool storeRounded(T& field, double value)
{
    const double rounded = roundHalfEven(value);
    if (!(rounded >= std::numeric_limits<T>::min() && rounded <= std::numeric_limits<T>::max()))
        return false;
    field = static_cast<T>(rounded);
    return true;
}

/// Reads one line into its field; false when the number does not fit.
struct Reader {
    SettingsRecord& record;
    const QString& line;

    bool operator()(QString SettingsRecord::*m) const
    {
        record.*m = line;
        return true;
    }
    bool operator()(double SettingsRecord::*m) const
    {
        const auto number = parseLeadingNumber(line);
        if (number)
            record.*m = *number;
        return number.has_value();
    }
    bool operator()(Seconds s) const
    {
        const auto number = parseLeadingNumber(line);
        return number && storeRounded(record.*(s.member), *number * 1000.0);
    }
    template <typename T>
    bool operator()(T SettingsRecord::*m) const
    {
        const auto number = parseLeadingNumber(line);
        return number && storeRounded(record.*m, *number);
    }
};

struct Writer {
    const SettingsRecord& record;

    QString operator()(QString SettingsRecord::*m) const
    {
        // A line break inside a text would shift every later line; the format cannot carry one.
        QString text = record.*m;
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        return text;
    }
    QString operator()(double SettingsRecord::*m) const { return numberText(record.*m); }
    QString operator()(Seconds s) const { return numberText(record.*(s.member) / 1000.0); }
    template <typename T>
    QString operator()(T SettingsRecord::*m) const
    {
        return numberText(static_cast<double>(record.*m));
    }
};

QString lineText(const SettingsRecord& record, int line)
{
    return std::visit(Writer{record}, kFields[static_cast<size_t>(line - 1)]);
}

void copyLine(SettingsRecord& to, const SettingsRecord& from, int line)
{
    std::visit(
        [&](auto field) {
            if constexpr (std::is_same_v<decltype(field), Seconds>)
                to.*(field.member) = from.*(field.member);
            else
                to.*field = from.*field;
        },
        kFields[static_cast<size_t>(line - 1)]);
}

void applyLoadDefaults(SettingsRecord& r)
{
    r.priority = 0;
    r.checkIntervalMs = kDefaultCheckIntervalMs;
    r.frozenCheckOff = 0;
    r.emailAddress = QString::fromLatin1(kPlaceholderEmailAddress);
    r.loopMins = 0;
    r.loopCrashes = 0;
    r.cpuAffinity = 0;
    r.queryDisabled = 1;
    r.allowPublicServers = 1;
    r.maxClients = 0;
    r.softStartOff = 0;
    r.maxQueryFails = 5;
    r.startupDelay = 0;
    r.emailLog = 1;
}

}  // namespace

SettingsFile::SettingsFile(SettingsRecord& record, LogSink& log, ErrorReport& errors, Lines lines)
    : m_record(record), m_log(log), m_errors(errors), m_lines(lines)
{
}

QString SettingsFile::filePath() const
{
    return findFile(m_folder, kFileName);
}

void SettingsFile::holdToRange()
{
    if (!checkIntervalAllowed(m_record.checkIntervalMs)) {
        m_log.append(QStringLiteral("%1 line 7: a check interval of %2 seconds is outside %3; %4 seconds used")
                         .arg(kFileName, numberText(m_record.checkIntervalMs / 1000.0), checkIntervalRangeText(),
                              numberText(kDefaultCheckIntervalMs / 1000.0)));
    }
    keepWithinLimits(m_record);
}

void SettingsFile::load()
{
    applyLoadDefaults(m_record);
    m_laterLines.clear();
    m_overrides.clear();
    const auto remember = qScopeGuard([this] { m_stored = m_record; });
    const QString path = filePath();

    FileStatus status;
    const std::optional<QStringList> lines = readLines(path, &status);
    if (!lines && !status.missing()) {
        // There, but not readable (no read right, a FIFO, a link of another user): what it holds
        // is unknown, so it is never replaced by defaults.
        m_log.append(status.entry(path) + QStringLiteral(" - defaults used, the file is not rewritten"));
        m_loadedFileText = QStringLiteral("Unreadable File: ") + path;
        return;
    }
    if (!lines) {
        m_log.append(m_folder + QStringLiteral("/tallowick.cfg was not found. Defaults saved to tallowick.cfg"));
        m_loadedFileText = QStringLiteral("Created File: ") + path;
        save();
        return;
    }
    m_loadedFileText = QStringLiteral("Loaded File: ") + path;

    const int count = m_lines == Lines::All ? kAllLines : kPanelLines;
    // Lines past the last known one (a newer version's) are written back as they were.
    if (m_lines == Lines::All && lines->size() > kAllLines)
        m_laterLines = lines->mid(kAllLines);
    const int crashListAfter = std::min(count, kCrashListAfterLine);
    for (int i = 0; i < count; ++i) {
        if (i >= lines->size() || !std::visit(Reader{m_record, lines->at(i)}, kFields[static_cast<size_t>(i)])) {
            // A short file (an older version's) or a value that does not fit: keep what was read,
            // leave the rest at their defaults and write the file back complete. What was read
            // is held to its range first, so neither the record nor the file keeps a 0 s interval.
            holdToRange();
            save();
            return;
        }
        if (i + 1 == crashListAfter && m_record.loopCrashes > 0 && loopCrashesChanged)
            loopCrashesChanged(m_record.loopCrashes + 1);
    }

    holdToRange();
}

void SettingsFile::noteCommandLineOverrides()
{
    for (int line = 1; line <= kAllLines; ++line) {
        const QString live = lineText(m_record, line);
        if (live != lineText(m_stored, line))
            m_overrides[line] = live;
    }
}

SettingsRecord SettingsFile::recordToSave() const
{
    SettingsRecord toSave = m_record;
    for (const auto& [line, given] : m_overrides) {
        // Set to something else since (the web form, say): that value is the user's, not the option's.
        if (lineText(m_record, line) == given)
            copyLine(toSave, m_stored, line);
    }
    return toSave;
}

void SettingsFile::save()
{
    const QString path = filePath();
    const SettingsRecord toSave = recordToSave();
    std::erase_if(m_overrides, [this](const auto& o) { return lineText(m_record, o.first) != o.second; });
    QStringList lines;
    for (const Field& field : kFields)
        lines << std::visit(Writer{toSave}, field);

    if (m_lines == Lines::PanelCopy) {
        // The panel neither loads nor shows lines 24 to 26 (mail log-in, affinity flag), so its
        // record holds nothing true for them: keep the file's own lines where it has them.
        if (const std::optional<QStringList> old = readLines(path)) {
            for (int i = kPanelLines; i < old->size(); ++i) {
                if (i < kAllLines)
                    lines[i] = old->at(i);
                else
                    lines << old->at(i);
            }
        }
    } else {
        lines << m_laterLines;
    }

    // Mode 0600: the file holds passwords. The atomic replace leaves the old file whole when the
    // write fails (disk full, folder not writable) instead of a truncated one.
    const FileStatus status = writeFileAtomically(path, crlfLines(lines), FileMode::Private);
    if (!status.refused.isEmpty()) {
        m_log.append(status.entry(path));
        return;
    }
    if (!status.ok()) {
        m_errors.report(status.failure(QStringLiteral("write"), path));
        return;
    }
    m_stored = toSave;
    m_log.append(QStringLiteral("Saved: ") + path);
}
