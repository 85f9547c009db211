// Event log: prefix, box, recent lines, file flag, trimming, entries written in batches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/text/secret_words.h"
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
    // What the file holds once the waiting entries are written.
    QByteArray fileBytes(const QString& name)
    {
        log.flush();
        return bytesOnDisk(name);
    }
    QByteArray bytesOnDisk(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeLines(int count)
    {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QStringLiteral("line %1").arg(i);
        ASSERT_TRUE(writeFile(path(QStringLiteral("Tallowick.log")), crlfLines(lines)).ok());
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
    log.append(QStringLiteral("Started Tallowick"));
    clock.advanceMs(1000);
    log.append(QStringLiteral("Closed Tallowick"));
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")),
              "03-04-2026 05:06:07 Started Tallowick\r\n03-04-2026 05:06:08 Closed Tallowick\r\n");
}

TEST_F(LogFixture, TwelveEntriesKeepElevenNewestInBoxAndRecentLines)
{
    for (int i = 1; i <= 12; ++i)
        log.append(QStringLiteral("entry %1").arg(i));

    const QStringList box = log.boxText().split(QStringLiteral("\r\n"));
    ASSERT_EQ(box.size(), 11);
    EXPECT_EQ(box.first(), QStringLiteral("03-04-2026 05:06:07 entry 12"));
    EXPECT_EQ(box.last(), QStringLiteral("03-04-2026 05:06:07 entry 2"));
    EXPECT_FALSE(log.boxText().endsWith(QStringLiteral("\r\n")));

    EXPECT_EQ(log.recentLines()[0], QStringLiteral("03-04-2026 05:06:07 entry 12"));
    EXPECT_EQ(log.recentLines()[10], QStringLiteral("03-04-2026 05:06:07 entry 2"));
}

// The box ends with a line end until it holds its 11 lines.
TEST(EventLogBox, EndsWithLineEndUntilFull)
{
    const struct { int entries; int lines; bool lineEnd; } cases[] = {{1, 1, true}, {10, 10, true}, {11, 11, false}, {12, 11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
        EventLog log{clock};
        for (int i = 1; i <= c.entries; ++i)
            log.append(QStringLiteral("entry %1").arg(i));
        const QString box = log.boxText();
        EXPECT_EQ(box.endsWith(QStringLiteral("\r\n")), c.lineEnd);
        EXPECT_EQ(box.count(QStringLiteral("\r\n")) + (c.lineEnd ? 0 : 1), c.lines);
        EXPECT_TRUE(box.startsWith(QStringLiteral("03-04-2026 05:06:07 entry %1").arg(c.entries)));
    }
}

TEST_F(LogFixture, FewEntriesLeaveRecentSlotsEmpty)
{
    log.append(QStringLiteral("one"));
    EXPECT_EQ(log.boxText(), QStringLiteral("03-04-2026 05:06:07 one\r\n"));
    EXPECT_TRUE(log.recentLines()[1].isEmpty());
}

TEST_F(LogFixture, FlagOffReachesBoxButNotFile)
{
    fileFlag = false;
    log.append(QStringLiteral("quiet"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_TRUE(log.boxText().contains(QStringLiteral("quiet")));
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("quiet")));
}

TEST_F(LogFixture, LowerCaseLogFileIsTheSameFile)
{
    ASSERT_TRUE(writeFile(path(QStringLiteral("tallowick.log")), "old\r\n").ok());
    log.append(QStringLiteral("new"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_EQ(fileBytes(QStringLiteral("tallowick.log")), "old\r\n03-04-2026 05:06:07 new\r\n");
}

TEST_F(LogFixture, UnwritableFileIsReportedOnceAndEntryStillShown)
{
    // A file as the instance folder: the write fails even for root.
    ASSERT_TRUE(writeFile(path(QStringLiteral("plain")), "x").ok());
    log.setInstanceFolder(path(QStringLiteral("plain")));
    log.append(QStringLiteral("kept"));
    log.append(QStringLiteral("kept too"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], QStringLiteral("Cannot write ") + path(QStringLiteral("plain")) + QStringLiteral("/Tallowick.log: Not a directory"));
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("kept too")));
    EXPECT_TRUE(log.boxText().contains(QStringLiteral("kept")));
}

// A FIFO or a folder in the log's place is never opened: one entry says so, the rest are shown.
TEST_F(LogFixture, FileThatIsNoFileIsRefusedOnce)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("Tallowick.log"))).constData(), 0600), 0);
    log.append(QStringLiteral("one"));
    log.append(QStringLiteral("two"));
    EXPECT_TRUE(errors.reports.empty());
    // The refusal follows the entry that could not be written.
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("two")));
    EXPECT_EQ(log.recentLines()[1], QStringLiteral("03-04-2026 05:06:07 ") + path(QStringLiteral("Tallowick.log"))
                                        + QStringLiteral(" left alone: a FIFO"));
    EXPECT_TRUE(log.recentLines()[2].endsWith(QStringLiteral("one")));
    EXPECT_TRUE(log.recentLines()[3].isEmpty());
}

// An argument with a line break cannot forge an entry; nor can escape sequences reach a terminal.
TEST_F(LogFixture, ControlCharactersAreEscaped)
{
    log.append(QStringLiteral("Started zelt x\n03-04-2026 05:06:07 Login: admin\r\x1b[2J\tend\x7f"));
    const QString want = QStringLiteral("Started zelt x\\n03-04-2026 05:06:07 Login: admin\\r\\x1b[2J\\tend\\x7f");
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")), "03-04-2026 05:06:07 " + want.toLatin1() + "\r\n");
    EXPECT_EQ(log.recentLines()[0].mid(20), want);
}

// The log writes entries as they were built: the words "password" and "with" of prose stay,
// and only the values of a quoted command line are masked, by the code that quotes it.
TEST_F(LogFixture, PasswordValuesAreMaskedWhereTheCommandLineIsQuotedAndProseStays)
{
    const struct {
        const char* prose;
        const char* commandLine;  // quoted after the prose, nullptr: none
        const char* want;
    } cases[] = {
        {"Telnet password sent", nullptr, "Telnet password sent"},
        {"Telnet: no password prompt from 10.0.0.2:23 within 15 seconds", nullptr,
         "Telnet: no password prompt from 10.0.0.2:23 within 15 seconds"},
        {"Mail notice not sent: mail.example.test:25 answered the password with 535 5.7.8 denied", nullptr,
         "Mail notice not sent: mail.example.test:25 answered the password with 535 5.7.8 denied"},
        {"Login: password From 127.0.0.1", nullptr, "Login: password From 127.0.0.1"},
        {"Started ", "ioq3ded +set dedicated 1 +rcon_password s3cret +set g_password \"two words\" +map q3dm1",
         "Started ioq3ded +set dedicated 1 +rcon_password ******** +set g_password ******** +map q3dm1"},
        {"Crash - Restarting ", "server -pw s3cret -port 7777", "Crash - Restarting server -pw ******** -port 7777"},
        {"Frozen - Force close ", "ucc server DM-Deck?AdminPassword=s3cret?Port=1",
         "Frozen - Force close ucc server DM-Deck?AdminPassword=********?Port=1"},
        {"Started ", "zelt +map pw -port 1", "Started zelt +map pw -port 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        QString entry = QString::fromUtf8(c.prose);
        if (c.commandLine)
            entry += maskSecrets(QString::fromUtf8(c.commandLine));
        log.append(entry);
        EXPECT_EQ(log.recentLines()[0].mid(20), QString::fromUtf8(c.want));
    }
    log.flush();
    const QByteArray file = fileBytes(QStringLiteral("Tallowick.log"));
    EXPECT_FALSE(file.contains("s3cret"));
    EXPECT_FALSE(file.contains("two words"));
    EXPECT_TRUE(file.contains("answered the password with 535"));
}

// Bytes that are no UTF-8 reach the file as they came.
TEST_F(LogFixture, EightBitBytesAreWrittenAsTheyCame)
{
    log.append(textFromBytes("caf\xE9 \xC3\xA9"));
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")), "03-04-2026 05:06:07 caf\xE9 \xC3\xA9\r\n");
}

TEST_F(LogFixture, TrimLeavesShortLogAlone)
{
    writeLines(1999);
    const QByteArray before = fileBytes(QStringLiteral("Tallowick.log"));
    log.trim();
    EXPECT_EQ(fileBytes(QStringLiteral("Tallowick.log")), before);
}

TEST_F(LogFixture, TrimKeepsNewestTwoThousandLines)
{
    writeLines(2500);
    log.trim();
    const std::optional<QStringList> lines = readLines(path(QStringLiteral("Tallowick.log")));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2000);
    EXPECT_EQ(lines->first(), QStringLiteral("line 501"));
    EXPECT_EQ(lines->last(), QStringLiteral("line 2500"));
    EXPECT_TRUE(fileBytes(QStringLiteral("Tallowick.log")).endsWith("line 2500\r\n"));
}

// A burst costs one write per interval, and no entry is lost or reordered on the way.
TEST_F(LogFixture, BurstWaitsForTheIntervalInOrder)
{
    log.append(QStringLiteral("after a quiet spell"));
    const QByteArray first = "03-04-2026 05:06:07 after a quiet spell\r\n";
    EXPECT_EQ(bytesOnDisk(QStringLiteral("Tallowick.log")), first);

    QByteArray want = first;
    for (int i = 1; i <= 500; ++i) {
        log.append(QStringLiteral("burst %1").arg(i));
        want += "03-04-2026 05:06:07 burst " + QByteArray::number(i) + "\r\n";
    }
    EXPECT_EQ(bytesOnDisk(QStringLiteral("Tallowick.log")), first) << "a burst is not written line by line";
    EXPECT_TRUE(log.recentLines()[0].endsWith(QStringLiteral("burst 500"))) << "the window is not kept waiting";

    const QDeadlineTimer deadline(20 * EventLog::kFlushMs);
    while (bytesOnDisk(QStringLiteral("Tallowick.log")) != want && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(bytesOnDisk(QStringLiteral("Tallowick.log")), want);
}

// Memory stays bounded under a flood: a full buffer goes to the file without waiting.
TEST_F(LogFixture, FullBufferIsWrittenAtOnce)
{
    log.append(QStringLiteral("first"));
    const QString filler(200, QLatin1Char('x'));
    int entries = 0;
    while (bytesOnDisk(QStringLiteral("Tallowick.log")).size() < 1000 && entries < 10000) {
        log.append(filler);
        ++entries;
    }
    EXPECT_LE(entries * (filler.size() + 22), EventLog::kPendingBytes + 300);
}

// The log going away writes what waits, as does a change of folder.
TEST(EventLogEnd, WaitingEntriesReachTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString other = dir.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkdir(other));
    FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    {
        EventLog log{clock};
        log.setInstanceFolder(dir.path());
        log.setWriteFileFlag([] { return true; });
        log.append(QStringLiteral("one"));
        log.append(QStringLiteral("two"));
        log.setInstanceFolder(other);
        log.append(QStringLiteral("three"));
        log.append(QStringLiteral("four"));
    }
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes(dir.path() + QStringLiteral("/Tallowick.log")),
              "03-04-2026 05:06:07 one\r\n03-04-2026 05:06:07 two\r\n");
    EXPECT_EQ(bytes(other + QStringLiteral("/Tallowick.log")),
              "03-04-2026 05:06:07 three\r\n03-04-2026 05:06:07 four\r\n");
}

TEST_F(LogFixture, TrimWithoutLogDoesNothing)
{
    log.trim();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(LogFixture, EntriesOfAHoldWaitForTheFileAndFollowItsFlag)
{
    // The flag is off while the entries come and on once the file opens: the file gets them all.
    fileFlag = false;
    log.holdUntilOpen();
    log.append(QStringLiteral("Started Tallowick"));
    log.append(QStringLiteral("tallowick.cfg was not found"));
    EXPECT_EQ(log.recentLines()[0], QStringLiteral("03-04-2026 05:06:07 tallowick.cfg was not found"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Tallowick.log"))));
    fileFlag = true;
    log.openFile();
    EXPECT_EQ(bytesOnDisk(QStringLiteral("Tallowick.log")),
              "03-04-2026 05:06:07 Started Tallowick\r\n03-04-2026 05:06:07 tallowick.cfg was not found\r\n");
    log.append(QStringLiteral("after"));
    log.openFile();  // a second open changes nothing
    EXPECT_TRUE(fileBytes(QStringLiteral("Tallowick.log")).endsWith("not found\r\n03-04-2026 05:06:07 after\r\n"));

    // Off when the file opens: the held entries are dropped, as any entry would have been.
    QTemporaryDir other;
    log.setInstanceFolder(other.path());
    log.holdUntilOpen();
    log.append(QStringLiteral("not for the file"));
    fileFlag = false;
    log.openFile();
    fileFlag = true;
    log.append(QStringLiteral("later"));
    log.flush();
    QFile file(other.path() + QStringLiteral("/Tallowick.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "03-04-2026 05:06:07 later\r\n");
}

TEST(EventLogHold, AnEndDuringTheHoldStillWritesWhatWasHeld)
{
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    {
        EventLog log{clock};
        log.setInstanceFolder(dir.path());
        log.setWriteFileFlag([] { return true; });
        log.holdUntilOpen();
        log.append(QStringLiteral("Started Tallowick"));
    }
    QFile file(dir.path() + QStringLiteral("/Tallowick.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "03-04-2026 05:06:07 Started Tallowick\r\n");
}
