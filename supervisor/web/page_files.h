// Files the page shows: the rotation form, and the edit files of wwwconfig.cfg.
#pragma once

#include <map>
#include <optional>

#include <QString>
#include <QStringList>

#include "supervisor/log/repeated_warnings.h"

class LogSink;
struct EditFile;
struct RemoteAccess;

/// Path of `name` in `folder` as findFile gives it (the exact name, else the first entry
/// that matches without regard to case, else the exact name), at a cost that does not grow with
/// the folder: a miss is looked up in a listing kept per folder and read again only after the
/// folder changed.
QString findPageFile(const QString& folder, const QString& name);

/// The misses of page template lookups, kept per template: a page view after page view without
/// the file writes its warnings once, and they are written again only after the file was found.
class TemplateMisses {
public:
    explicit TemplateMisses(LogSink& log) : m_log(log) {}
    /// One lookup of the template `name`: the misses it met, in order (none when the first
    /// folder had it).
    void lookedUp(const QString& name, const QStringList& misses);

private:
    LogSink& m_log;
    std::map<QString, RepeatedWarnings> m_byTemplate;
};

/// The rotation form for the lines of a rotation file (as read, empty lines included).
/// `optionStyle` 8 shows friendly names, 7 the commands without their program's folder, else
/// whole commands; `current` is the first option's text. Option texts are HTML-escaped.
QString rotationFormHtml(const QStringList& fileLines, int optionStyle, const QString& current);

/// The form for `fileName` of the instance folder, or the not-found comment
/// (the message is logged).
QString rotationFileForm(const QString& instanceFolder, const QString& fileName, int optionStyle,
                          const QString& current, LogSink& log);

/// The value of the variable on the first line of `text` when that line starts with the
/// name (any case) and a blank or "="; a quoted value loses its quotes and what follows them.
QString variableValue(const QString& variable, const QString& text);

/// The lines with the value of every line of the variable set to `value`, keeping the
/// name, its separators, and a quoted value's quotes and what follows them.
QStringList withVariable(const QStringList& lines, const QString& variable, const QString& value);

/// Path and variable of an edit file's line in wwwconfig.cfg, its "*TKCEV-<name>*" tokens replaced
/// from the command line. A relative path is taken from the instance folder; the path keeps
/// its case.
struct EditTarget {
    QString path;
    QString variable;  // upper-cased; empty for the whole file
};
EditTarget editTarget(const QString& fileSpec, const QString& commandLine, const QString& instanceFolder);

/// The file's text or its variable's value;
/// "Unable to open file" (and a log entry) when it cannot be read.
QString editFileText(const EditFile& slot, const QString& commandLine, const QString& instanceFolder, LogSink& log);

/// `fieldName` is a form field name ("*TKFE-<name>*", the closing asterisk
/// optional). Writes through a temporary file and a rename, keeping the file's mode. False when
/// no edit file has that name or the file could not be read or written.
bool saveEditFile(const RemoteAccess& access, const QString& fieldName, const QString& value,
                      const QString& commandLine, const QString& instanceFolder, LogSink& log);
