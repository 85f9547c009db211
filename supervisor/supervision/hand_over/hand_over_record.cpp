// Hand-over record.
#include "supervisor/supervision/hand_over/hand_over_record.h"

#include <algorithm>

#include <QFile>
#include <QtEndian>

#include "common/text/text_files.h"
#include "supervisor/telnet/remote_record.h"

namespace {

constexpr QByteArrayView kRemoteTag = "LX:";
// Far more than a record holds: a file that is not one is not read whole.
constexpr qint64 kMaxRecordBytes = 256;

}  // namespace

QByteArray encodeHandOverRecord(const HandOverRecord& record)
{
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint64>(record.startTime, bytes.data());
    qToLittleEndian<quint32>(static_cast<quint32>(record.pid), bytes.data() + 8);
    qToLittleEndian<quint32>(static_cast<quint32>(record.pid), bytes.data() + 12);
    if (!record.remotePid.isEmpty()) {
        bytes += kRemoteTag.toByteArray() + record.remotePid.toLatin1();
        if (const QString start = checkedStartTime(record.remoteStartTime); !start.isEmpty())
            bytes += ' ' + start.toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}

std::optional<HandOverRecord> decodeHandOverRecord(const QByteArray& bytes)
{
    if (bytes.size() < 16)
        return std::nullopt;
    HandOverRecord record;
    record.startTime = qFromLittleEndian<quint64>(bytes.constData());
    record.pid = qFromLittleEndian<quint32>(bytes.constData() + 8);
    if (record.pid < 0)
        return std::nullopt;
    // A pid of the Linux host is digits; anything else is no record of ours.
    const QByteArrayView tail = QByteArrayView(bytes).sliced(16);
    if (tail.startsWith(kRemoteTag) && tail.endsWith("\r\n")) {
        const QByteArrayView rest = tail.sliced(kRemoteTag.size(), tail.size() - kRemoteTag.size() - 2);
        const qsizetype blank = rest.indexOf(' ');
        const QByteArrayView pid = blank < 0 ? rest : rest.first(blank);
        const QString start = blank < 0 ? QString() : checkedStartTime(QString::fromLatin1(rest.sliced(blank + 1)));
        const bool digits = !pid.isEmpty() && pid.size() <= 20
            && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A start time that is not one leaves the pid unproven: no record of ours.
        if (digits && record.pid == 0 && (blank < 0 || !start.isEmpty())) {
            record.remotePid = QString::fromLatin1(pid);
            record.remoteStartTime = start;
        }
    }
    return record;
}

std::optional<HandOverRecord> takeHandOverRecord(const QString& folder, int slot)
{
    const QString path = findFile(folder, QStringLiteral("prog%1.dat").arg(slot));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxRecordBytes);
    file.close();
    QFile::remove(path);
    return decodeHandOverRecord(bytes);
}
