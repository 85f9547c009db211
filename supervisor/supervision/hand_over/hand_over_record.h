// prog<n>.dat: the launch record an updating supervisor leaves for its successor.
#pragma once

#include <optional>

#include <QString>

struct HandOverRecord {
    qint64 pid = 0;         // 0: no local server ran at the hand-over
    quint64 startTime = 0;  // guards against a reused pid
    QString remotePid;      // the server's pid on the Linux host of an LX: line; empty: none
    QString remoteStartTime{};  // when the host says that process started; empty: not known
};

/// The record's 16 bytes: start time (64 bits, where the handles stood), pid, thread id,
/// all little-endian. A server on a Linux host follows them as "LX:<pid>", a blank and its start
/// time when known, and CR LF; a reader of the 16 bytes alone sees no server.
QByteArray encodeHandOverRecord(const HandOverRecord& record);
std::optional<HandOverRecord> decodeHandOverRecord(const QByteArray& bytes);

/// Reads and deletes prog<slot>.dat in `folder`; nothing when it is missing or malformed.
std::optional<HandOverRecord> takeHandOverRecord(const QString& folder, int slot);
