// The program-wide error report and the headless prompter.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error_report.h"
#include "platform/fake/fakes.h"
#include "platform/logging_prompter.h"

TEST(StandardErrorReport, LogsBothLinesAndShowsTheBox)
{
    RecordingLog log;
    ScriptedPrompter prompter;
    StandardErrorReport report(log, prompter);
    report.report(61, 4, QStringLiteral("SharedCode Save_Config()"));
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("error 61 on line 4"),
                                        QStringLiteral("Location SharedCode Save_Config()")}));
    ASSERT_EQ(prompter.errorBoxes.size(), 1);
    EXPECT_EQ(prompter.errorBoxes[0], QStringLiteral("error 61 on line 4\r\nLocation SharedCode Save_Config()"));
}

namespace {
// A log whose every write fails and reports through the same report.
struct FailingLog : LogSink {
    ErrorReport* report = nullptr;
    int writes = 0;
    void append(const QString&) override
    {
        ++writes;
        report->report(70, 1, QStringLiteral("mdlTools WriteLog()"));
    }
};
}  // namespace

TEST(StandardErrorReport, FailingLogDoesNotRecurse)
{
    FailingLog log;
    ScriptedPrompter prompter;
    StandardErrorReport report(log, prompter);
    log.report = &report;
    report.report(70, 1, QStringLiteral("x"));
    EXPECT_EQ(log.writes, 2);
    EXPECT_EQ(prompter.errorBoxes.size(), 1);
}

TEST(StandardErrorReport, MapsErrnoToErrorNumbers)
{
    const struct { int err; int want; } cases[] = {
        {ENOENT, 53}, {ENOSPC, 61}, {EACCES, 70}, {EROFS, 70}, {EISDIR, 75}, {ENOTDIR, 76}, {EIO, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(errorNumberFromErrno(c.err), c.want);
    }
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
