// The event log: time-stamped lines to Tallowick.log, the on-screen box and the recent lines.
#pragma once

#include <array>
#include <deque>
#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "platform/log_sink.h"

class Clock;
struct FileStatus;

/// Control characters written as escapes (\n, \r, \t, \x1b): one log entry stays one line.
QString escapeControls(const QString& text);
class ErrorReport;

class EventLog : public QObject, public LogSink {
    Q_OBJECT
public:
    static constexpr int kRecentLines = 11;
    static constexpr int kBoxLines = 11;
    static constexpr int kTrimLines = 2000;
    /// Lines the status page shows.
    static constexpr int kPageLines = 20;
    /// Entries for the file wait at most this long; an entry after a quiet spell is written at once.
    static constexpr int kFlushMs = 250;
    /// Waiting entries beyond this many bytes are written at once.
    static constexpr qsizetype kPendingBytes = 64 * 1024;

    explicit EventLog(const Clock& clock, QObject* parent = nullptr);
    ~EventLog() override;

    /// Folder of Tallowick.log (no trailing slash); entries waiting for the old folder go there first.
    void setInstanceFolder(const QString& folder);
    /// The write-log-file flag of the settings record; read at every entry.
    void setWriteFileFlag(std::function<bool()> flag) { m_writeFile = std::move(flag); }
    /// Where a failure to write the file is reported; may be left unset.
    void setErrorReport(ErrorReport* errors) { m_errors = errors; }

    /// Keeps the entries that follow for the file until openFile: at start-up the folder and the
    /// write-log-file flag are known only after the first entries.
    void holdUntilOpen();
    /// Ends the hold: the kept entries go to the file when the flag is on, and are dropped when
    /// it is off. Does nothing when nothing is held.
    void openFile();

    /// Shown at once; written to the file at once after a quiet spell, else within kFlushMs.
    void append(const QString& entry) override;
    /// Writes the entries that wait for the file (before the file is read or handed to an editor).
    void flush();
    void trim();

    /// The box text (newest entry first, at most 11 lines, CR LF between them).
    QString boxText() const;
    /// Slot 0 newest.
    const std::array<QString, kRecentLines>& recentLines() const { return m_recent; }
    /// The newest kPageLines lines, newest first.
    QStringList pageLines() const { return {m_pageLines.begin(), m_pageLines.end()}; }
    /// Path of the log file (found without regard to case).
    QString logFilePath() const;

    /// "MM-DD-YYYY HH:MM:SS " for the given moment.
    static QString prefix(const QDateTime& when);

signals:
    void logged(const QString& line);

private:
    // The box, the recent lines and the signal.
    void show(const QString& line);
    // Appends what waits to the file; the status of that write and the path it went to.
    FileStatus writePending(QString* path);
    void reportFailure(const FileStatus& status, const QString& path);

    const Clock& m_clock;
    QString m_folder;
    std::function<bool()> m_writeFile;
    ErrorReport* m_errors = nullptr;
    std::array<QString, kRecentLines> m_recent;
    std::deque<QString> m_pageLines;
    QByteArray m_pending;
    bool m_holding = false;
    QByteArray m_held;  // entries of the hold, for the file once it is open
    QTimer m_flushTimer;
    QElapsedTimer m_sinceWrite;
};
