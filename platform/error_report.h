// The program-wide error report: a failed step is logged in words, shown, and the caller goes on.
#pragma once

#include <QString>

class LogSink;
class Prompter;

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    /// One failure in one line: what failed, on which file or address, and why
    /// ("Cannot write /srv/oa1/Tallowick.log: No space left on device").
    virtual void report(const QString& text) = 0;
};

/// Logs the text and shows it in a box that does not wait for a click.
class StandardErrorReport : public ErrorReport {
public:
    StandardErrorReport(LogSink& log, Prompter& prompter) : m_log(log), m_prompter(&prompter) {}
    void report(const QString& text) override;
    void setPrompter(Prompter& prompter) { m_prompter = &prompter; }

private:
    LogSink& m_log;
    Prompter* m_prompter;
    bool m_reporting = false;
};

/// "Cannot <action> <target>: <what errno says>", for a failed system call.
QString failureText(const QString& action, const QString& target, int err);
