// The program-wide error report and the headless prompter.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error_report.h"
#include "platform/fake/fakes.h"
#include "platform/logging_prompter.h"

TEST(StandardErrorReport, LogsOneLineInWordsAndShowsTheBox)
{
    RecordingLog log;
    ScriptedPrompter prompter;
    StandardErrorReport report(log, prompter);
    report.report(failureText(QStringLiteral("write"), QStringLiteral("/srv/oa1/tallowick.cfg"), ENOSPC));
    const QString want = QStringLiteral("Cannot write /srv/oa1/tallowick.cfg: No space left on device");
    EXPECT_EQ(log.entries, QStringList{want});
    EXPECT_EQ(prompter.errorBoxes, QStringList{want});
}

namespace {
// A log whose every write fails and reports through the same report.
struct FailingLog : LogSink {
    ErrorReport* report = nullptr;
    int writes = 0;
    void append(const QString&) override
    {
        ++writes;
        report->report(QStringLiteral("Cannot write Tallowick.log: Permission denied"));
    }
};
}  // namespace

TEST(StandardErrorReport, FailingLogDoesNotRecurse)
{
    FailingLog log;
    ScriptedPrompter prompter;
    StandardErrorReport report(log, prompter);
    log.report = &report;
    report.report(QStringLiteral("x"));
    EXPECT_EQ(log.writes, 1);
    EXPECT_EQ(prompter.errorBoxes.size(), 1);
}

TEST(LoggingPrompter, LogsTheQuestionOnOneLineAndTakesTheDefault)
{
    RecordingLog log;
    LoggingPrompter prompter(log);
    EXPECT_EQ(prompter.ask(QStringLiteral("Tallowick Info"), QStringLiteral("first\r\rsecond\rthird"),
                           PromptButtons::YesNoCancel, PromptIcon::Question, PromptAnswer::No),
              PromptAnswer::No);
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("Tallowick Info: first second third")});
}
