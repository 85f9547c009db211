// REMOTE.START: the server a supervisor started on a Linux host, kept so that the next
// supervisor of the folder takes it over instead of starting a second one.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

struct RemoteRecord {
    QString host;       // LXServerIP as it was set
    QString user;       // TelnetUsername
    QString pid;        // digits
    QString startTime;  // as the host reports it: its boot id and field 22 of /proc/<pid>/stat
    QString command;    // the Linux command line that started it

    /// Whether the record is one of the host and login given.
    bool of(const QString& hostSetting, const QString& userSetting) const;
};

inline const QString kRemoteRecordFile = QStringLiteral("REMOTE.START");

QByteArray encodeRemoteRecord(const RemoteRecord& record);
/// Nothing when a line is missing, the pid is no number or no start time is known.
std::optional<RemoteRecord> decodeRemoteRecord(const QByteArray& bytes);

/// A start time as the host's answer gives it: words of hex digits, digits and dashes only, so
/// that it can stand in a file line or a hand-over record. Empty when it is anything else.
QString checkedStartTime(const QString& text);

/// The record in `folder`; nothing when there is none or it is not one.
std::optional<RemoteRecord> readRemoteRecord(const QString& folder);
/// Replaces it whole; returns the errno of a failure, 0 when written.
int writeRemoteRecord(const QString& folder, const RemoteRecord& record);
void deleteRemoteRecord(const QString& folder);
