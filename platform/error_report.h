// The program-wide error report: a failed step is logged, shown, and the caller goes on.
#pragma once

#include <QString>

class LogSink;
class Prompter;

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    /// `number` is the error number, `line` the statement within the routine,
    /// `location` the unit and routine ("SharedCode save()").
    virtual void report(int number, int line, const QString& location) = 0;
};

/// Logs "error N on line M" and "Location ..." and shows the standard error box.
class StandardErrorReport : public ErrorReport {
public:
    StandardErrorReport(LogSink& log, Prompter& prompter) : m_log(log), m_prompter(&prompter) {}
    void report(int number, int line, const QString& location) override;
    void setPrompter(Prompter& prompter) { m_prompter = &prompter; }

private:
    LogSink& m_log;
    Prompter* m_prompter;
    bool m_reporting = false;
};

/// The error number a failed call with this errno is reported under.
int errorNumberFromErrno(int err);

/// The two texts of the standard error box, without the CR LF between them.
QString errorLineText(int number, int line);
QString errorLocationText(const QString& location);
