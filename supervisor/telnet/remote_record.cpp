// The record of a server on a Linux host.
#include "supervisor/telnet/remote_record.h"

#include <algorithm>

#include <QFile>
#include <QStringList>

#include "common/text/text_files.h"

namespace {

constexpr qsizetype kMaxPidDigits = 10;
constexpr qsizetype kMaxStartTime = 80;

bool digitsOnly(const QString& text, qsizetype most)
{
    return !text.isEmpty() && text.size() <= most
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

bool RemoteRecord::of(const QString& hostSetting, const QString& userSetting) const
{
    return host == hostSetting.trimmed() && user == userSetting;
}

QString checkedStartTime(const QString& text)
{
    const QString t = text.simplified();
    const bool plain = !t.isEmpty() && t.size() <= kMaxStartTime && std::all_of(t.begin(), t.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'-' || c == u' ';
    });
    return plain ? t : QString();
}

QByteArray encodeRemoteRecord(const RemoteRecord& record)
{
    // A line break in a setting must not shift the lines after it.
    const auto oneLine = [](QString s) { return s.replace(u'\r', u' ').replace(u'\n', u' '); };
    return crlfLines({oneLine(record.host.trimmed()), oneLine(record.user), record.pid, record.startTime, oneLine(record.command)});
}

std::optional<RemoteRecord> decodeRemoteRecord(const QByteArray& bytes)
{
    const QStringList lines = splitLines(bytes);
    if (lines.size() < 5)
        return std::nullopt;
    RemoteRecord record{lines.at(0), lines.at(1), lines.at(2), checkedStartTime(lines.at(3)), lines.at(4)};
    if (!digitsOnly(record.pid, kMaxPidDigits) || record.startTime.isEmpty())
        return std::nullopt;
    return record;
}

std::optional<RemoteRecord> readRemoteRecord(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readFileBytes(findFile(folder, kRemoteRecordFile));
    return bytes ? decodeRemoteRecord(*bytes) : std::nullopt;
}

int writeRemoteRecord(const QString& folder, const RemoteRecord& record)
{
    if (folder.isEmpty())
        return 0;
    // It names a login, never its password: the umask's mode will do.
    return writeFileAtomically(findFile(folder, kRemoteRecordFile), encodeRemoteRecord(record), FileMode::Shared).err;
}

void deleteRemoteRecord(const QString& folder)
{
    if (!folder.isEmpty())
        QFile::remove(findFile(folder, kRemoteRecordFile));
}
