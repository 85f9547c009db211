// tallowick.cfg load and save against a temporary instance folder.
#include "common/settings/settings_file.h"

#include <cerrno>
#include <functional>
#include <map>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QMap>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "tests/file_rights.h"
#include "platform/fake/fakes.h"

namespace {

const QString kPlaceholder = QString::fromLatin1(kPlaceholderEmailAddress);

/// The file a fresh instance writes.
QStringList freshLines()
{
    return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("0"),
            QString(),           kPlaceholder,        QString(),           QString(),
            QString(),           QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("1"), QString(),
            QString(),           QStringLiteral("0")};
}

/// A fresh file with some lines (numbered from 1) replaced.
QStringList freshLinesWith(const std::map<int, QString>& changes)
{
    QStringList lines = freshLines();
    for (const auto& [line, text] : changes)
        lines[line - 1] = text;
    return lines;
}

/// A record that differs from the fresh values in every field.
SettingsRecord unusualRecord()
{
    SettingsRecord r;
    r.startMinimized = 1;
    r.serverWindowMode = 2;
    r.restartMins = 180;
    r.writeLogFile = 1;
    r.priority = 5;
    r.restartDelay = -3;
    r.checkIntervalMs = 7500;
    r.frozenCheckOff = 1;
    r.smtpServer = QStringLiteral("mail.example.org");
    r.emailAddress = QStringLiteral("ops@example.org");
    r.linuxHost = QStringLiteral("10.0.0.7");
    r.telnetUser = QStringLiteral("gs");
    r.telnetPassword = QStringLiteral("p w!d");
    r.loopMins = 10;
    r.loopCrashes = 3;
    r.cpuAffinity = -2147483647 - 1;
    r.queryDisabled = 0;
    r.allowPublicServers = 0;
    r.maxClients = 255;
    r.softStartOff = 1;
    r.maxQueryFails = 0;
    r.startupDelay = 32767;
    r.emailLog = 0;
    r.emailUser = QStringLiteral("mailer");
    r.emailPassword = QStringLiteral("s3cret");
    r.cpuAffinityOnlyOnStart = 1;
    return r;
}

const QStringList kUnusualLines = {
    QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("180"), QStringLiteral("1"),
    QStringLiteral("5"), QStringLiteral("-3"), QStringLiteral("7.5"), QStringLiteral("1"),
    QStringLiteral("mail.example.org"), QStringLiteral("ops@example.org"), QStringLiteral("10.0.0.7"),
    QStringLiteral("gs"), QStringLiteral("p w!d"), QStringLiteral("10"), QStringLiteral("3"),
    QStringLiteral("-2147483648"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("255"),
    QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("32767"), QStringLiteral("0"),
    QStringLiteral("mailer"), QStringLiteral("s3cret"), QStringLiteral("1"),
};

void expectSameRecord(const SettingsRecord& got, const SettingsRecord& want)
{
    EXPECT_EQ(got.startMinimized, want.startMinimized);
    EXPECT_EQ(got.serverWindowMode, want.serverWindowMode);
    EXPECT_EQ(got.restartMins, want.restartMins);
    EXPECT_EQ(got.writeLogFile, want.writeLogFile);
    EXPECT_EQ(got.priority, want.priority);
    EXPECT_EQ(got.restartDelay, want.restartDelay);
    EXPECT_EQ(got.checkIntervalMs, want.checkIntervalMs);
    EXPECT_EQ(got.frozenCheckOff, want.frozenCheckOff);
    EXPECT_EQ(got.smtpServer, want.smtpServer);
    EXPECT_EQ(got.emailAddress, want.emailAddress);
    EXPECT_EQ(got.linuxHost, want.linuxHost);
    EXPECT_EQ(got.telnetUser, want.telnetUser);
    EXPECT_EQ(got.telnetPassword, want.telnetPassword);
    EXPECT_EQ(got.loopMins, want.loopMins);
    EXPECT_EQ(got.loopCrashes, want.loopCrashes);
    EXPECT_EQ(got.cpuAffinity, want.cpuAffinity);
    EXPECT_EQ(got.queryDisabled, want.queryDisabled);
    EXPECT_EQ(got.allowPublicServers, want.allowPublicServers);
    EXPECT_EQ(got.maxClients, want.maxClients);
    EXPECT_EQ(got.softStartOff, want.softStartOff);
    EXPECT_EQ(got.maxQueryFails, want.maxQueryFails);
    EXPECT_EQ(got.startupDelay, want.startupDelay);
    EXPECT_EQ(got.emailLog, want.emailLog);
    EXPECT_EQ(got.emailUser, want.emailUser);
    EXPECT_EQ(got.emailPassword, want.emailPassword);
    EXPECT_EQ(got.cpuAffinityOnlyOnStart, want.cpuAffinityOnlyOnStart);
}

mode_t fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class SettingsFileTest : public ::testing::Test {
protected:
    explicit SettingsFileTest(SettingsFile::Lines lines = SettingsFile::Lines::All)
        : file(record, log, errors, lines)
    {
        file.setInstanceFolder(dir.path());
        file.loopCrashesChanged = [this](int lastSlot) { crashLists.push_back(lastSlot); };
    }

    QString cfgPath() const { return dir.path() + QStringLiteral("/tallowick.cfg"); }
    QString savedEntry() const { return QStringLiteral("Saved: ") + cfgPath(); }

    void writeCfg(const QByteArray& data)
    {
        ASSERT_TRUE(writeFile(cfgPath(), data).ok());
    }
    void writeCfg(const QStringList& lines) { writeCfg(crlfLines(lines)); }

    QByteArray cfgBytes() const
    {
        QFile f(cfgPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList cfgLines() const { return readLines(cfgPath()).value_or(QStringList()); }

    QTemporaryDir dir;
    SettingsRecord record;
    RecordingLog log;
    RecordingErrorReport errors;
    std::vector<int> crashLists;
    SettingsFile file;
};

TEST_F(SettingsFileTest, MissingFileIsCreatedWithFreshValues)
{
    file.load();

    EXPECT_EQ(cfgBytes(), crlfLines(freshLines()));
    EXPECT_EQ(log.entries, QStringList({dir.path() + QStringLiteral("/tallowick.cfg was not found. Defaults saved to tallowick.cfg"),
                                        savedEntry()}));
    EXPECT_EQ(file.loadedFileText(), QStringLiteral("Created File: ") + cfgPath());
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_EQ(fileMode(cfgPath()), 0600u);
    EXPECT_TRUE(crashLists.empty());

    SettingsRecord fresh;
    fresh.emailAddress = kPlaceholder;
    expectSameRecord(record, fresh);
}

TEST_F(SettingsFileTest, LoadResetsDefaultedFieldsButKeepsTheOthers)
{
    // A reload on a record already in use: only the fields with a load default are reset.
    record = unusualRecord();
    writeCfg(QStringList{QStringLiteral("0"), QStringLiteral("1")});

    file.load();

    SettingsRecord want = unusualRecord();
    want.startMinimized = 0;
    want.serverWindowMode = 1;
    want.priority = 0;
    want.checkIntervalMs = 5000;
    want.frozenCheckOff = 0;
    want.emailAddress = kPlaceholder;
    want.loopMins = 0;
    want.loopCrashes = 0;
    want.cpuAffinity = 0;
    want.queryDisabled = 1;
    want.allowPublicServers = 1;
    want.maxClients = 0;
    want.softStartOff = 0;
    want.maxQueryFails = 5;
    want.startupDelay = 0;
    want.emailLog = 1;
    expectSameRecord(record, want);
    EXPECT_EQ(cfgLines().size(), 26);
    EXPECT_EQ(cfgLines().at(2), QStringLiteral("180"));  // kept value written back
}

TEST_F(SettingsFileTest, SaveWritesEveryFieldAndLoadReadsItBack)
{
    record = unusualRecord();
    file.save();

    EXPECT_EQ(cfgBytes(), crlfLines(kUnusualLines));
    EXPECT_EQ(log.entries, QStringList{savedEntry()});
    EXPECT_TRUE(errors.reports.empty());

    record = SettingsRecord();
    log.entries.clear();
    file.load();

    expectSameRecord(record, unusualRecord());
    EXPECT_EQ(file.loadedFileText(), QStringLiteral("Loaded File: ") + cfgPath());
    EXPECT_TRUE(log.entries.isEmpty());  // complete file: not rewritten
    EXPECT_EQ(crashLists, std::vector<int>{4});
}

TEST_F(SettingsFileTest, AcceptsLfLineEnds)
{
    writeCfg(kUnusualLines.join(QLatin1Char('\n')).toUtf8());

    file.load();

    expectSameRecord(record, unusualRecord());
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST_F(SettingsFileTest, FindsTheFileWithoutRegardToCase)
{
    const QString other = dir.path() + QStringLiteral("/Tallowick.CFG");
    ASSERT_TRUE(writeFile(other, crlfLines(kUnusualLines)).ok());

    file.load();
    expectSameRecord(record, unusualRecord());
    EXPECT_EQ(file.loadedFileText(), QStringLiteral("Loaded File: ") + other);

    record.maxClients = 12;
    file.save();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Tallowick.CFG")});
    EXPECT_EQ(readLines(other).value().at(18), QStringLiteral("12"));
}

TEST_F(SettingsFileTest, ReadsEachLineInItsFormat)
{
    using Field = std::function<double(const SettingsRecord&)>;
    const Field startMinMax = [](const SettingsRecord& r) { return r.startMinimized; };
    const Field restartMins = [](const SettingsRecord& r) { return r.restartMins; };
    const Field priority = [](const SettingsRecord& r) { return r.priority; };
    const Field interval = [](const SettingsRecord& r) { return r.checkIntervalMs; };
    const Field affinity = [](const SettingsRecord& r) { return r.cpuAffinity; };
    const struct {
        int line;
        const char* text;
        Field field;
        double want;
        const char* savedAs;  // the line's text when the record is written again
    } cases[] = {
        {1, "1abc", startMinMax, 1, "1"},
        {3, "", restartMins, 0, "0"},
        {3, " 90 minutes", restartMins, 90, "90"},
        {5, "4", priority, 4, "4"},  // Below Normal is available on every system here
        {5, "2.5", priority, 2.5, "2.5"},  // held as read, not rounded
        {5, "0.5", priority, 0.5, ".5"},
        {7, "2", interval, 5000, "5"},
        {7, "61", interval, 5000, "5"},  // above the range falls back to 5 s, not 60 s
        {7, "65", interval, 5000, "5"},
        {7, "60", interval, 60000, "60"},
        {7, "5", interval, 5000, "5"},
        {7, "7.5", interval, 7500, "7.5"},
        {7, "4.9999", interval, 5000, "5"},
        {7, "60.0006", interval, 5000, "5"},
        {7, "-10", interval, 5000, "5"},
        {7, "12.3456", interval, 12346, "12.346"},
        {16, "&HFFFF", affinity, -1, "-1"},
        {16, "&H10000", affinity, 65536, "65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("line %1: \"%2\"").arg(c.line).arg(QLatin1String(c.text)).toStdString());
        log.entries.clear();
        writeCfg(freshLinesWith({{c.line, QString::fromLatin1(c.text)}}));

        file.load();
        EXPECT_EQ(c.field(record), c.want);
        // An interval outside the range is named in the log with the range; nothing else is.
        // (The interval is held in whole milliseconds: 60.0006 s is 60001 ms.)
        const QMap<QString, QString> outside = {{"2", "2"}, {"61", "61"}, {"65", "65"}, {"60.0006", "60.001"}, {"-10", "-10"}};
        if (c.line == 7 && outside.contains(QLatin1String(c.text))) {
            ASSERT_EQ(log.entries.size(), 1);
            EXPECT_EQ(log.entries[0], QStringLiteral("tallowick.cfg line 7: a check interval of %1 seconds is outside "
                                                     "5 to 60 seconds; 5 seconds used")
                                          .arg(outside.value(QLatin1String(c.text))));
        } else {
            EXPECT_TRUE(log.entries.isEmpty());
        }

        file.save();
        EXPECT_EQ(cfgLines().value(c.line - 1), QString::fromLatin1(c.savedAs));
    }
}

TEST_F(SettingsFileTest, NumberMustFitItsField)
{
    using Field = std::function<double(const SettingsRecord&)>;
    const Field maxClients = [](const SettingsRecord& r) { return r.maxClients; };  // unsigned 8-bit
    const Field startupDelay = [](const SettingsRecord& r) { return r.startupDelay; };  // signed 16-bit
    const Field affinity = [](const SettingsRecord& r) { return r.cpuAffinity; };  // signed 32-bit
    const Field priority = [](const SettingsRecord& r) { return r.priority; };
    const Field interval = [](const SettingsRecord& r) { return r.checkIntervalMs; };
    const struct {
        int line;
        const char* text;
        Field field;
        bool fits;
        double want;
    } cases[] = {
        {19, "255", maxClients, true, 255},
        {19, "254.5", maxClients, true, 254},
        {19, "-0.5", maxClients, true, 0},
        {19, "256", maxClients, false, 0},
        {19, "255.5", maxClients, false, 0},
        {19, "-1", maxClients, false, 0},
        {19, "&HFFFF", maxClients, false, 0},
        {22, "32767", startupDelay, true, 32767},
        {22, "-32768", startupDelay, true, -32768},
        {22, "32768", startupDelay, false, 0},
        {22, "-32769", startupDelay, false, 0},
        {16, "2147483647", affinity, true, 2147483647},
        {16, "-2147483648", affinity, true, -2147483648.0},
        {16, "2147483648", affinity, false, 0},
        {16, "-2147483649", affinity, false, 0},
        {16, "1e400", affinity, false, 0},
        {5, "1e400", priority, false, 0},
        {7, "2147484", interval, false, 5000},  // fits as seconds, not as milliseconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("line %1: \"%2\"").arg(c.line).arg(QLatin1String(c.text)).toStdString());
        log.entries.clear();
        writeCfg(freshLinesWith({{c.line, QString::fromLatin1(c.text)}}));

        file.load();
        EXPECT_EQ(c.field(record), c.want);
        // A value that does not fit ends the read and the file is written back.
        EXPECT_EQ(log.entries, c.fits ? QStringList() : QStringList{savedEntry()});
        EXPECT_EQ(cfgLines().size(), 26);
    }
}

TEST_F(SettingsFileTest, ShortFileIsCompletedFromDefaults)
{
    writeCfg(kUnusualLines.mid(0, 20));

    file.load();

    SettingsRecord want = unusualRecord();
    want.maxQueryFails = 5;
    want.startupDelay = 0;
    want.emailLog = 1;
    want.emailUser.clear();
    want.emailPassword.clear();
    want.cpuAffinityOnlyOnStart = 0;
    expectSameRecord(record, want);

    QStringList rewritten = kUnusualLines.mid(0, 20);
    rewritten << QStringLiteral("5") << QStringLiteral("0") << QStringLiteral("1") << QString() << QString()
              << QStringLiteral("0");
    EXPECT_EQ(cfgBytes(), crlfLines(rewritten));
    EXPECT_EQ(log.entries, QStringList{savedEntry()});
    EXPECT_EQ(file.loadedFileText(), QStringLiteral("Loaded File: ") + cfgPath());
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(SettingsFileTest, ValueTooLargeStopsTheReadAndTheIntervalStaysInRange)
{
    // Lines 17 and 18 differ from their defaults to show they were read; lines 20 on to show they
    // were not. The 2-second interval read before the stop is held to the range all the same.
    writeCfg(freshLinesWith({{7, QStringLiteral("2")},
                             {17, QStringLiteral("0")},
                             {18, QStringLiteral("0")},
                             {19, QStringLiteral("300")},
                             {20, QStringLiteral("1")},
                             {21, QStringLiteral("9")},
                             {26, QStringLiteral("1")}}));

    file.load();

    EXPECT_EQ(record.checkIntervalMs, 5000);
    EXPECT_EQ(record.queryDisabled, 0);
    EXPECT_EQ(record.allowPublicServers, 0);
    EXPECT_EQ(record.maxClients, 0);
    EXPECT_EQ(record.softStartOff, 0);
    EXPECT_EQ(record.maxQueryFails, 5);
    EXPECT_EQ(record.cpuAffinityOnlyOnStart, 0);
    EXPECT_EQ(cfgBytes(), crlfLines(freshLinesWith({{17, QStringLiteral("0")},
                                                     {18, QStringLiteral("0")}})));
    ASSERT_EQ(log.entries.size(), 2);
    EXPECT_TRUE(log.entries[0].contains(QStringLiteral("outside 5 to 60 seconds"))) << log.entries[0].toStdString();
    EXPECT_EQ(log.entries[1], savedEntry());
}

TEST_F(SettingsFileTest, CrashListFollowsLoopCrashesBeforeTheLastLine)
{
    const struct {
        const char* name;
        int lineCount;
        const char* loopCrashes;
        std::vector<int> want;
    } cases[] = {
        {"three crashes", 26, "3", {4}},
        {"no line 26", 25, "3", {4}},  // re-created before line 26 is read
        {"no line 25", 24, "3", {}},
        {"rule off", 26, "0", {}},
        {"negative", 26, "-2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crashLists.clear();
        writeCfg(freshLinesWith({{15, QString::fromLatin1(c.loopCrashes)}}).mid(0, c.lineCount));
        file.load();
        EXPECT_EQ(crashLists, c.want);
    }
}

TEST_F(SettingsFileTest, SaveMakesAnExistingFileMode0600)
{
    writeCfg(freshLines());
    ASSERT_EQ(::chmod(QFile::encodeName(cfgPath()).constData(), 0644), 0);

    file.save();

    EXPECT_EQ(fileMode(cfgPath()), 0600u);
}

TEST_F(SettingsFileTest, LineBreaksInTextsDoNotShiftLaterLines)
{
    record.smtpServer = QStringLiteral("mail.example.org\r\n");
    record.telnetPassword = QStringLiteral("pa\nss");
    file.save();

    const QStringList lines = cfgLines();
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines.at(8), QStringLiteral("mail.example.org"));
    EXPECT_EQ(lines.at(12), QStringLiteral("pass"));
    EXPECT_EQ(lines.at(13), QStringLiteral("0"));
}

TEST_F(SettingsFileTest, FolderOrFifoInPlaceOfTheFileIsLeftAlone)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tallowick.cfg")));
    file.load();
    EXPECT_TRUE(errors.reports.empty());
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.entries[0], cfgPath() + QStringLiteral(" left alone: a folder - defaults used, the file is not rewritten"));
    EXPECT_TRUE(QFileInfo(cfgPath()).isDir());
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("tallowick.cfg")));

    // A FIFO would block the open for good: it is refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(cfgPath()).constData(), 0600), 0);
    log.entries.clear();
    file.load();
    file.save();
    EXPECT_TRUE(errors.reports.empty());
    ASSERT_EQ(log.entries.size(), 2);
    EXPECT_TRUE(log.entries[0].startsWith(cfgPath() + QStringLiteral(" left alone: a FIFO")));
    EXPECT_EQ(log.entries[1], cfgPath() + QStringLiteral(" left alone: a FIFO"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tallowick.cfg")});
}

TEST_F(SettingsFileTest, UnwritableFolderIsReportedWithoutSavedEntry)
{
    // A regular file as the instance folder fails even for root.
    const QString notAFolder = dir.path() + QStringLiteral("/plain");
    ASSERT_TRUE(writeFile(notAFolder, "x").ok());
    file.setInstanceFolder(notAFolder);

    file.load();
    file.save();

    ASSERT_EQ(errors.reports.size(), 2u);
    for (const QString& report : errors.reports)
        EXPECT_EQ(report, QStringLiteral("Cannot write ") + notAFolder + QStringLiteral("/tallowick.cfg: Not a directory"));
    EXPECT_EQ(log.entries, QStringList{notAFolder + QStringLiteral("/tallowick.cfg was not found. Defaults saved to tallowick.cfg")});
    EXPECT_EQ(record.maxQueryFails, 5);
}

class PanelSettingsFileTest : public SettingsFileTest {
protected:
    PanelSettingsFileTest() : SettingsFileTest(SettingsFile::Lines::PanelCopy) {}
};

TEST_F(PanelSettingsFileTest, TwentyThreeLinesAreComplete)
{
    record.emailUser = QStringLiteral("untouched");
    const QByteArray original = crlfLines(kUnusualLines.mid(0, 23));
    writeCfg(original);

    file.load();

    SettingsRecord want = unusualRecord();
    want.emailUser = QStringLiteral("untouched");
    want.emailPassword.clear();
    want.cpuAffinityOnlyOnStart = 0;
    expectSameRecord(record, want);
    EXPECT_EQ(cfgBytes(), original);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(file.loadedFileText(), QStringLiteral("Loaded File: ") + cfgPath());
}

TEST_F(PanelSettingsFileTest, SaveKeepsTheFileOwnLastThreeLines)
{
    writeCfg(kUnusualLines);
    file.load();
    EXPECT_TRUE(log.entries.isEmpty());

    record.maxClients = 16;
    record.emailUser = QStringLiteral("panel never loaded this");
    file.save();

    QStringList want = kUnusualLines;
    want[18] = QStringLiteral("16");
    EXPECT_EQ(cfgBytes(), crlfLines(want));
}

TEST_F(PanelSettingsFileTest, ShortOrMissingFileGetsTheRecordLastLines)
{
    record.emailUser = QStringLiteral("mailer");

    file.load();  // missing
    EXPECT_EQ(cfgBytes(), crlfLines(freshLinesWith({{24, QStringLiteral("mailer")}})));
    EXPECT_EQ(log.entries.size(), 2);

    log.entries.clear();
    writeCfg(kUnusualLines.mid(0, 20));
    file.load();
    EXPECT_EQ(cfgLines().size(), 26);
    EXPECT_EQ(cfgLines().value(23), QStringLiteral("mailer"));
    EXPECT_EQ(log.entries, QStringList{savedEntry()});
}

}  // namespace

namespace {

// Line 25 is the mail password: 8-bit bytes that are no UTF-8 must come back as they went in.
const QByteArray kLatin1Password = QByteArray("p\xE4ss\xFF w\xF6rd");

TEST_F(SettingsFileTest, EightBitTextSurvivesTheStartUpRewrite)
{
    // 25 lines: the load rewrites the file complete, keeping what it read byte for byte.
    QByteArray data = crlfLines(freshLines().mid(0, 24));
    data += kLatin1Password + "\r\n";
    writeCfg(data);

    file.load();
    EXPECT_EQ(bytesFromText(record.emailPassword), kLatin1Password);
    EXPECT_EQ(cfgBytes(), crlfLines(freshLines().mid(0, 24)) + kLatin1Password + "\r\n0\r\n");

    file.save();
    EXPECT_EQ(cfgBytes(), crlfLines(freshLines().mid(0, 24)) + kLatin1Password + "\r\n0\r\n");
}

TEST_F(SettingsFileTest, EveryLineEndEndsALine)
{
    const QStringList want = freshLinesWith({{4, QStringLiteral("1")}, {19, QStringLiteral("12")}});
    const struct { const char* name; const char* end; } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCfg(want.join(QLatin1String(c.end)).toLatin1() + c.end);
        log.entries.clear();
        file.load();
        EXPECT_EQ(record.writeLogFile, 1);
        EXPECT_EQ(record.maxClients, 12);
        EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(SettingsFileTest, LinesPastTheLastAreKept)
{
    writeCfg(freshLines() + QStringList{QStringLiteral("a newer version's line"), QStringLiteral("x\xE9")});
    file.load();
    record.maxClients = 9;
    file.save();
    EXPECT_EQ(cfgLines().mid(26), (QStringList{QStringLiteral("a newer version's line"), QStringLiteral("x\xE9")}));
}

TEST_F(SettingsFileTest, UnreadableFileIsLeftAsItIs)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads a mode 0200 file";
    writeCfg(freshLinesWith({{19, QStringLiteral("12")}}));
    const QByteArray before = cfgBytes();
    ASSERT_EQ(::chmod(QFile::encodeName(cfgPath()).constData(), 0200), 0);

    file.load();

    EXPECT_EQ(fileMode(cfgPath()), 0200u);
    ASSERT_EQ(::chmod(QFile::encodeName(cfgPath()).constData(), 0600), 0);
    EXPECT_EQ(cfgBytes(), before);
    EXPECT_EQ(record.maxClients, 0);
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_TRUE(log.entries[0].startsWith(cfgPath() + QStringLiteral(" left alone: "))) << log.entries[0].toStdString();
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(SettingsFileTest, FullDiskReportsTheErrorAndNoSavedEntry)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const FullTmpfs full(dir.path());
    if (!full.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here";

    file.load();
    file.save();

    ASSERT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(errors.reports[0], QStringLiteral("Cannot write ") + cfgPath() + QStringLiteral(": No space left on device"));
    EXPECT_FALSE(log.entries.join(QLatin1Char('|')).contains(QStringLiteral("Saved: ")));
    EXPECT_FALSE(QFileInfo::exists(cfgPath()));
}

}  // namespace
