// Reads and writes tallowick.cfg for the supervisor and the control panel.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "common/settings/settings_record.h"

class LogSink;
class ErrorReport;

class SettingsFile {
public:
    /// The supervisor handles all 26 lines; the control panel's copy lines 1 to 23 only.
    enum class Lines { All, PanelCopy };

    SettingsFile(SettingsRecord& record, LogSink& log, ErrorReport& errors, Lines lines = Lines::All);

    /// Folder that holds tallowick.cfg (no trailing slash).
    void setInstanceFolder(const QString& folder) { m_folder = folder; }
    QString instanceFolder() const { return m_folder; }

    /// Reads the file into the record, creating it with defaults when missing.
    void load();
    /// Writes the whole record, replacing the file (mode 0600: it holds passwords).
    void save();

    /// "Loaded File: ..." or "Created File: ..." after the last load.
    QString loadedFileText() const { return m_loadedFileText; }

    /// Called with the last slot number when the crash-time list is to be re-created empty.
    std::function<void(int lastSlot)> loopCrashesChanged;

private:
    QString filePath() const;

    SettingsRecord& m_record;
    LogSink& m_log;
    ErrorReport& m_errors;
    Lines m_lines;
    QString m_folder;
    QString m_loadedFileText;
    QStringList m_laterLines;
};
