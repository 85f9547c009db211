// prog<n>.dat: the launch record an updating supervisor leaves for its successor.
#pragma once

#include <optional>

#include <QString>

struct HandOverRecord {
    qint64 pid = 0;         // 0: no server ran at the hand-over
    quint64 startTime = 0;  // guards against a reused pid
};

/// The record's 16 bytes: start time (64 bits, where the handles stood), pid, thread id,
/// all little-endian.
QByteArray encodeHandOverRecord(const HandOverRecord& record);
std::optional<HandOverRecord> decodeHandOverRecord(const QByteArray& bytes);

/// Reads and deletes prog<slot>.dat in `folder`; nothing when it is missing or malformed.
std::optional<HandOverRecord> takeHandOverRecord(const QString& folder, int slot);
