// Reads and writes tallowick.cfg for the supervisor and the control panel.
#pragma once

#include <functional>
#include <map>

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

    /// Lines 1 to 26, numbered as in the file, that the command line's options can set.
    enum Line { RestartMinsLine = 3, WriteLogLine = 4, PriorityLine = 5, RestartDelayLine = 6 };
    /// Marks the lines whose value for this run differs from the file's (the options have just
    /// set them): save writes the file's value there until the line is set again.
    void noteCommandLineOverrides();
    bool overridden(int line) const { return m_overrides.count(line) != 0; }
    /// The line was set by the user: save writes the record's value again.
    void dropOverride(int line) { m_overrides.erase(line); }
    /// What save writes: the record, with the file's values on the overridden lines.
    SettingsRecord recordToSave() const;

    /// Called with the last slot number when the crash-time list is to be re-created empty.
    std::function<void(int lastSlot)> loopCrashesChanged;

private:
    QString filePath() const;
    void holdToRange();

    SettingsRecord& m_record;
    LogSink& m_log;
    ErrorReport& m_errors;
    Lines m_lines;
    QString m_folder;
    QString m_loadedFileText;
    QStringList m_laterLines;
    // The record as the file holds it, and per overridden line the text the options gave it.
    SettingsRecord m_stored;
    std::map<int, QString> m_overrides;
};
