// The supervisor's hand-over for an update of the supervisor program.
#include <gtest/gtest.h>

#include <QFile>

#include "common/self_update/update_files.h"
#include "common/text/text_files.h"
#include "instance_fixture.h"
#include "supervisor/supervision/hand_over/hand_over_record.h"
#include "supervisor/supervision/hand_over/resume_arguments.h"
#include "supervisor/supervision/hand_over/successor.h"

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The panel's part: the counter, then the signal, held for as long as the panel lives.
void raiseSignal(UpdateSignal& signal, const QString& folder, const QByteArray& counter = "0\r\n")
{
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/TKUpdate.ins"), counter).ok());
    ASSERT_EQ(signal.raise(folder), 0);
}

}  // namespace

TEST(SelfUpdate, HandsOverAndLeavesTheServerRunning)
{
    const struct {
        const char* commandLine;
        const char* counter;
        QStringList options;  // carried to the successor
        const char* line;
        const char* firstLine;  // what an older supervisor reads
        int slot;
    } cases[] = {
        {"myserver -port 1", "0\r\n", {}, "myserver -port 1", "/ARGS2 myserver -port 1\r\n", 1},
        {"/SC myserver -port 1", "2\r\n", {"/SC"}, "LOAD", "/ARGS2 /SC LOAD\r\n", 3},
        {"/l1 /P3 /FR30 /SLEEP0 myserver", "0\r\n", {"/l1", "/P3", "/FR30"}, "myserver", "/ARGS2 /l1 /P3 /FR30 myserver\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Instance in;
        in.fakeProcesses.onStart = [](FakeProcessState& p, const StartRequest&) { p.startTime = 4242; };
        Supervisor& s = in.load(QString::fromLatin1(c.commandLine));
        FakeProcessState* server = in.fakeProcesses.last();
        const QString program = in.programFolder.path();
        UpdateSignal panel;
        raiseSignal(panel, program, c.counter);
        s.schedule().onTick();

        EXPECT_TRUE(s.ended());
        EXPECT_EQ(server->kills, 0);
        EXPECT_EQ(s.handOver().slot(), c.slot);
        const QString n = QString::number(c.slot);
        const QByteArray stored = readBytes(program + QStringLiteral("/tkcmdline") + n + QStringLiteral(".dat"));
        EXPECT_TRUE(stored.startsWith(c.firstLine)) << stored.toStdString();
        const StoredCommandLine decoded = decodeResumeArguments(stored);
        ASSERT_TRUE(decoded.arguments);
        EXPECT_EQ(decoded.arguments->options, c.options);
        EXPECT_EQ(decoded.arguments->line, QString::fromLatin1(c.line));
        EXPECT_FALSE(decoded.arguments->headless);
        const std::optional<HandOverRecord> record =
            decodeHandOverRecord(readBytes(program + QStringLiteral("/prog") + n + QStringLiteral(".dat")));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->pid, s.lifecycle().pid());
        EXPECT_EQ(record->startTime, 4242u);
        EXPECT_EQ(readBytes(program + QStringLiteral("/update.dat")),
                  (in.folder.path() + QStringLiteral("/\r\n") + program + QStringLiteral("/tallowick /UPTK") + n
                   + QStringLiteral(" \r\n"))
                      .toUtf8());
        EXPECT_EQ(readBytes(program + QStringLiteral("/TKUpdate.ins")), (n + QStringLiteral("\r\n")).toUtf8());
        EXPECT_TRUE(in.logTexts().filter(QStringLiteral("Closing for an update of Tallowick")).size() == 1);
        // Its own successor, started in the instance folder, restarts it if nobody else does.
        ASSERT_EQ(in.fakeProcesses.starts.size(), 2u);
        EXPECT_EQ(in.fakeProcesses.starts.back().words, successorWords(program, c.slot));
        EXPECT_EQ(in.fakeProcesses.starts.back().workingFolder, in.folder.path());
        EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Update: Tallowick restarts itself when the update is over, or within 20 s")));
    }
}

TEST(SelfUpdate, StaysWithoutACounterOrWhenTheSignalIsGone)
{
    Instance in;
    Supervisor& s = in.load(QStringLiteral("myserver"));
    const QString program = in.programFolder.path();
    UpdateSignal panel;
    ASSERT_EQ(panel.raise(program), 0);
    s.schedule().onTick();
    s.schedule().onTick();
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(s.handOver().slot(), 0);
    EXPECT_EQ(in.logTexts().filter(QStringLiteral("TKUpdate.ins is missing or unreadable")).size(), 1);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/update.dat")));

    ASSERT_EQ(panel.withdraw(), 0);
    ASSERT_TRUE(writeFile(program + QStringLiteral("/TKUpdate.ins"), "0\r\n").ok());
    s.schedule().onTick();
    EXPECT_FALSE(s.ended());

    // A signal whose panel has died: nobody would finish that update.
    ASSERT_TRUE(writeFile(program + QStringLiteral("/TKUpdate.now"), "Update Now\r\n").ok());
    s.schedule().onTick();
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(in.fakeProcesses.last()->kills, 0);
}

TEST(SelfUpdate, SuccessorOfAStoppedServerStaysStopped)
{
    Instance in;
    ASSERT_TRUE(writeFile(in.programFolder.path() + QStringLiteral("/prog1.dat"), encodeHandOverRecord({0, 0, {}})).ok());
    ASSERT_TRUE(writeFile(in.programFolder.path() + QStringLiteral("/tkcmdline1.dat"), "myserver\r\n").ok());
    Supervisor& s = in.load(QStringLiteral("/UPTK1 "));
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
    EXPECT_TRUE(in.fakeProcesses.adopts.empty());
    EXPECT_EQ(s.handOver().slot(), 0);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Stopped"));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Resumed without a server: none was running at the update")));
}

TEST(SelfUpdate, StartUpKeepsASignalAPanelHolds)
{
    QTemporaryDir folder;
    UpdateSignal held;
    ASSERT_EQ(held.raise(folder.path()), 0);
    EXPECT_EQ(removeStaleUpdateSignal(folder.path()), 0);
    EXPECT_TRUE(QFile::exists(folder.path() + QStringLiteral("/TKUpdate.now")));
    ASSERT_EQ(held.withdraw(), 0);
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/TKUpdate.now")));

    ASSERT_TRUE(writeFile(folder.path() + QStringLiteral("/tkupdate.NOW"), "Update Now\r\n").ok());
    EXPECT_EQ(removeStaleUpdateSignal(folder.path()), 0);
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/tkupdate.NOW")));
}
