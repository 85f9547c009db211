// Event log: prefix, box, recent lines, file flag, trimming.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/text/text_files.h"
#include "platform/fake/fakes.h"
#include "supervisor/log/event_log.h"

namespace {

struct LogFixture : ::testing::Test {
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    EventLog log{clock};
    RecordingErrorReport errors;
    bool fileFlag = true;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.setInstanceFolder(dir.path());
        log.setWriteFileFlag([this] { return fileFlag; });
        log.setErrorReport(&errors);
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QByteArray fileBytes(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeLines(int count)
    {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QStringLiteral("line %1").arg(i);
        ASSERT_EQ(writeFile(path(QStringLiteral("Tallowick.log")), crlfLines(lines)), 0);
    }
};

}  // namespace

TEST(EventLogPrefix, IsFixedWidthWhateverTheDate)
{
    const struct { QDateTime when; const char* want; } cases[] = {
        {QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), "03-04-2026 05:06:07 "},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "12-31-1999 23:59:59 "},
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)), "01-01-2026 00:00:00 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(EventLog::prefix(c.when), QLatin1String(c.want));
    }
}

TEST_F(LogFixture, AppendsEachEntryAsOneCrLfLine)
{
    log.WriteLog(QStringLiteral("Started Tallowick"));
    clock.advanceMs(1000);
    log.WriteLog(QStringLiteral("Closed Tallowick"));
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")),
              "03-04-2026 05:06:07 Started Tallowick\r\n03-04-2026 05:06:08 Closed Tallowick\r\n");
}

TEST_F(LogFixture, TwelveEntriesKeepElevenNewestInBoxAndRecentLines)
{
    for (int i = 1; i <= 12; ++i)
        log.WriteLog(QStringLiteral("entry %1").arg(i));

    const QStringList box = log.MiniLog().split(QStringLiteral("\r\n"));
    ASSERT_EQ(box.size(), 11);
    EXPECT_EQ(box.first(), QStringLiteral("03-04-2026 05:06:07 entry 12"));
    EXPECT_EQ(box.last(), QStringLiteral("03-04-2026 05:06:07 entry 2"));
    EXPECT_FALSE(log.MiniLog().endsWith(QStringLiteral("\r\n")));

    EXPECT_EQ(log.recentLines()[0], QStringLiteral("03-04-2026 05:06:07 entry 12"));
    EXPECT_EQ(log.recentLines()[10], QStringLiteral("03-04-2026 05:06:07 entry 2"));
}

TEST_F(LogFixture, FewEntriesLeaveRecentSlotsEmpty)
{
    log.WriteLog(QStringLiteral("one"));
    EXPECT_EQ(log.MiniLog(), QStringLiteral("03-04-2026 05:06:07 one\r\n"));
    EXPECT_TRUE(log.recentLines()[1].isEmpty());
}

TEST_F(LogFixture, FlagOffReachesBoxButNotFile)
{
    fileFlag = false;
    log.WriteLog(QStringLiteral("quiet"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_TRUE(log.MiniLog().contains(QStringLiteral("quiet")));
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("quiet")));
}

TEST_F(LogFixture, LowerCaseLogFileIsTheSameFile)
{
    ASSERT_EQ(writeFile(path(QStringLiteral("tallowick.log")), "old\r\n"), 0);
    log.WriteLog(QStringLiteral("new"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_EQ(fileBytes(QStringLiteral("tallowick.log")), "old\r\n03-04-2026 05:06:07 new\r\n");
}

TEST_F(LogFixture, UnwritableFileIsReportedOnceAndEntryStillShown)
{
    // A folder in the log file's place: the write fails even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Tallowick.log")));
    log.WriteLog(QStringLiteral("kept"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_TRUE(errors.reports[0].location.contains(QStringLiteral("WriteLog")));
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("kept")));
    EXPECT_TRUE(log.MiniLog().contains(QStringLiteral("kept")));
}

TEST_F(LogFixture, TrimLeavesShortLogAlone)
{
    writeLines(1999);
    const QByteArray before = fileBytes(QStringLiteral("Tallowick.log"));
    log.TrimLog();
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")), before);
}

TEST_F(LogFixture, TrimKeepsNewestTwoThousandLines)
{
    writeLines(2500);
    log.TrimLog();
    const std::optional<QStringList> lines = readLines(path(QStringLiteral("Tallowick.log")));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2000);
    EXPECT_EQ(lines->first(), QStringLiteral("line 501"));
    EXPECT_EQ(lines->last(), QStringLiteral("line 2500"));
    EXPECT_TRUE(fileBytes(QStringLiteral("Tallowick.log")).endsWith("line 2500\r\n"));
}

TEST_F(LogFixture, TrimWithoutLogDoesNothing)
{
    log.TrimLog();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_TRUE(errors.reports.empty());
}
