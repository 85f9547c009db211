// The instance's process files: what the launch record says about a server taken over, files
// written again until they are on disk, and the folder an autorun slot names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/text/text_files.h"
#include "platform/log_sink.h"
#include "supervisor/config/autorun_slots.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

struct Entries : LogSink {
    QStringList lines;
    void append(const QString& entry) override { lines << entry; }
};

struct Recorded : Instance {
    QStringList entries;
    Supervisor& start(const QString& commandLine)
    {
        Supervisor& s = make(commandLine);
        QObject::connect(&s.log(), &EventLog::logged, [this](const QString& line) { entries << line.mid(20); });
        s.startUp();
        return s;
    }
};

}  // namespace

TEST(AdoptedServer, EntryQueryAndRecordFollowTheLineThatRuns)
{
    const struct { const char* name; const char* recorded; const char* entry; const char* port; } cases[] = {
        {"another line", "zelt -port 31002 -console",
         "Resumed zelt -port 31002 -console; the new command line applies at the next start", "31002"},
        {"the same line", "zelt -port 31009 -console", "Resumed zelt -port 31009 -console", "31009"},
        {"a record of an older version", "", "Resumed zelt -port 31009 -console", "31009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded in;
        in.writeSettings(settingsWith({{17, "0"}}));  // the query on
        in.fakeProcesses.adoptable[4242] = 777;
        ASSERT_EQ(writeServerLaunchRecord(in.folder.path(), {4242, 777, in.folder.path(), QString(), QString(),
                                                               QString::fromLatin1(c.recorded)}),
                  0);
        Supervisor& s = in.start(QStringLiteral("/L1 zelt -port 31009"));
        ASSERT_EQ(s.lifecycle().pid(), 4242);
        EXPECT_TRUE(in.entries.contains(QString::fromLatin1(c.entry))) << in.entries.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(in.entries.filter(QStringLiteral("Resumed ")).size(), 1);
        s.watchdog().runCycle();
        EXPECT_EQ(s.query().target().port, QString::fromLatin1(c.port));
        const std::optional<ServerLaunchRecord> record = readServerLaunchRecord(in.folder.path());
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->commandLine, QStringLiteral("zelt -port ") + QString::fromLatin1(c.port) + QStringLiteral(" -console"));

        // The next start runs the new line.
        s.lifecycle().requestStop();
        s.lifecycle().requestStart();
        ASSERT_EQ(in.fakeProcesses.starts.size(), 1u);
        EXPECT_EQ(in.fakeProcesses.starts.back().words,
                  (QStringList{QStringLiteral("zelt"), QStringLiteral("-port"), QStringLiteral("31009"), QStringLiteral("-console")}));
        EXPECT_EQ(readServerLaunchRecord(in.folder.path())->commandLine, QStringLiteral("zelt -port 31009 -console"));
    }
}

TEST(AdoptedServer, TreeMarkGoesFromTheRecordToTheAdoption)
{
    Recorded in;
    in.fakeProcesses.adoptable[4242] = 777;
    const QString mark = QStringLiteral("0123456789abcdef0123456789abcdef");
    ASSERT_EQ(writeServerLaunchRecord(in.folder.path(), {4242, 777, in.folder.path(), QString(), mark, QStringLiteral("zelt")}), 0);
    Supervisor& s = in.start(QStringLiteral("zelt"));
    ASSERT_EQ(in.fakeProcesses.adopts.size(), 1u);
    EXPECT_EQ(in.fakeProcesses.adopts[0].treeMark, mark);
    EXPECT_EQ(readServerLaunchRecord(in.folder.path())->treeMark, mark);
    s.lifecycle().requestStop();
}

TEST(LaunchRecord, OlderReadersFindTheirFieldsInPlaceAndTheLineSurvivesLineBreaks)
{
    QTemporaryDir folder;
    const ServerLaunchRecord written{99, 12345, folder.path(), QStringLiteral("boot"), QStringLiteral("mark"),
                                     QStringLiteral("srv -name \"a\nb\" +rcon_password secret")};
    ASSERT_EQ(writeServerLaunchRecord(folder.path(), written), 0);
    const std::optional<QStringList> lines = readLines(folder.path() + QStringLiteral("/PROCESS.START"));
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 6);
    EXPECT_EQ(lines->mid(0, 4), (QStringList{QStringLiteral("99"), QStringLiteral("12345"), folder.path(), QStringLiteral("boot")}));
    const std::optional<ServerLaunchRecord> read = readServerLaunchRecord(folder.path());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->commandLine, written.commandLine);
    EXPECT_EQ(read->treeMark, written.treeMark);
    // The line may hold passwords.
    EXPECT_EQ(QFile::permissions(folder.path() + QStringLiteral("/PROCESS.START")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(PidFilesOnDisk, WrittenAgainUntilOnDiskAndTheFailureLoggedOnce)
{
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/inst");
    // A file where the folder should be: every write fails, as on a full disk.
    ASSERT_TRUE(writeFile(folder, QByteArray()).ok());
    Entries log;
    PidFiles files(folder, &log);
    EXPECT_FALSE(files.publishSupervisor(10).ok());
    files.publishServer(4242);
    files.recordLaunch({4242, 777, folder, QStringLiteral("boot"), QString(), QStringLiteral("zelt")});
    EXPECT_TRUE(files.pending());
    for (int check = 0; check < 3; ++check)
        files.retryPending();
    // PROCESS.PID and PROCESS.START each once; Tallowick.PID is reported by start-up itself.
    EXPECT_EQ(log.lines.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.lines.filter(QStringLiteral(": Not a directory (written again every 2 s until it is on disk)")).size(), 2);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    files.retryPending();
    EXPECT_FALSE(files.pending());
    EXPECT_EQ(contents(folder + QStringLiteral("/PROCESS.PID")), "4242\r\n");
    EXPECT_EQ(contents(folder + QStringLiteral("/Tallowick.PID")).left(4), "10\r\n");
    EXPECT_EQ(readServerLaunchRecord(folder)->pid, 4242);
    EXPECT_EQ(log.lines.filter(QStringLiteral("Written at last: ")).size(), 3);

    // A record that was forgotten meanwhile is not written back.
    files.forgetLaunch();
    files.retryPending();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PROCESS.START")));
}

TEST(AutorunSlotFolder, IsTheInstanceFolderForEveryFileFromTheStart)
{
    Instance in;
    QTemporaryDir slotFolder;
    in.registry->values[autorun::kRunKey + QStringLiteral("\\TK1")] =
        autorun::valueData(QStringLiteral("/usr/bin/tallowick"), slotFolder.path() + QLatin1Char('/'), 1, QStringLiteral("zelt"));
    in.writeFileIn(QStringLiteral("shutdown.cmd"), QByteArray());
    Supervisor& s = in.load(QStringLiteral("/TK1 zelt"));
    EXPECT_EQ(s.instanceFolder(), slotFolder.path());
    EXPECT_TRUE(QFile::exists(slotFolder.path() + QStringLiteral("/Tallowick.PID")));
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("Tallowick.PID"))));
    EXPECT_TRUE(QFile::exists(slotFolder.path() + QStringLiteral("/PROCESS.START")));
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("PROCESS.START"))));
    // The working folder is not the instance's: nothing of it is touched.
    EXPECT_TRUE(QFile::exists(in.path(QStringLiteral("shutdown.cmd"))));
    s.shutDown();
    EXPECT_FALSE(QFile::exists(slotFolder.path() + QStringLiteral("/Tallowick.PID")));
}
