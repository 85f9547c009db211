// Hand-over record.
#include "supervisor/supervision/hand_over/hand_over_record.h"

#include <QFile>
#include <QtEndian>

#include "common/text/text_files.h"

QByteArray encodeHandOverRecord(const HandOverRecord& record)
{
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint64>(record.startTime, bytes.data());
    qToLittleEndian<quint32>(static_cast<quint32>(record.pid), bytes.data() + 8);
    qToLittleEndian<quint32>(static_cast<quint32>(record.pid), bytes.data() + 12);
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
    return record;
}

std::optional<HandOverRecord> takeHandOverRecord(const QString& folder, int slot)
{
    const QString path = findFile(folder, QStringLiteral("prog%1.dat").arg(slot));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(16);
    file.close();
    QFile::remove(path);
    return decodeHandOverRecord(bytes);
}
