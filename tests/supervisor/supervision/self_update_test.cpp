// The supervisor's hand-over for an update of the supervisor program.
#include <gtest/gtest.h>

#include <QFile>

#include "common/self_update/update_files.h"
#include "common/text/byte_text.h"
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

// The smallest case among them: "/SC LOAD" of an older supervisor with nothing after
// /UPTK1 must neither save "RUN LOAD " nor lose the server.
TEST(SelfUpdate, ResumesAsItWasStartedAndHandsOverTheSameAgain)
{
    const QByteArray wwwconfig = "Run zelt -port 36001 -console\r\nPORT 0\r\n";
    const struct {
        const char* name;
        QByteArray record;  // tkcmdline1.dat
        const char* commandLine;
        int writeLogFile;
        int priority;
        int restartMins;
        QStringList optionsAfter;  // what the next hand-over carries
        const char* lineAfter;
    } cases[] = {
        {"old one-line record of a saving supervisor", "/SC LOAD\r\n", "zelt -port 36001 -console", 0, 0, 0, {"/SC"}, "LOAD"},
        {"old one-line record of a command line", "myserver -port 1\r\n", "myserver -port 1", 0, 0, 0, {}, "myserver -port 1"},
        {"options and a command line",
         encodeResumeArguments({false, {"/L1", "/p3", "/FR30"}, QStringLiteral("myserver -port 1")}), "myserver -port 1", 1, 2, 30,
         {"/L1", "/p3", "/FR30"}, "myserver -port 1"},
        {"options and LOAD", encodeResumeArguments({true, {"/L1", "/SC"}, QStringLiteral("LOAD")}), "zelt -port 36001 -console", 1,
         0, 0, {"/L1", "/SC"}, "LOAD"},
        // A line that looks like options stays the server's.
        {"a line that starts like an option", encodeResumeArguments({false, {"/L1"}, QStringLiteral("/zelt -x 'a b'")}),
         "/zelt -x 'a b'", 1, 0, 0, {"/L1"}, "/zelt -x 'a b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance in;
        const QString program = in.programFolder.path();
        in.writeFileIn(QStringLiteral("wwwconfig.cfg"), wwwconfig);
        ASSERT_TRUE(writeFile(program + QStringLiteral("/tkcmdline1.dat"), c.record).ok());
        ASSERT_TRUE(writeFile(program + QStringLiteral("/prog1.dat"), encodeHandOverRecord({4321, 777, {}})).ok());
        in.fakeProcesses.adoptable[4321] = 777;
        Supervisor& s = in.load(QStringLiteral("/UPTK1 "));

        EXPECT_EQ(s.state().commandLine(), QString::fromLatin1(c.commandLine));
        EXPECT_EQ(contents(in.path(QStringLiteral("wwwconfig.cfg"))), wwwconfig);
        EXPECT_TRUE(in.fakeProcesses.starts.empty());
        ASSERT_EQ(in.fakeProcesses.adopts.size(), 1u);
        EXPECT_EQ(s.lifecycle().pid(), 4321);
        EXPECT_EQ(s.handOver().slot(), 0);
        EXPECT_EQ(s.settings().writeLogFile, c.writeLogFile);
        EXPECT_EQ(s.settings().priority, c.priority);
        EXPECT_EQ(s.settings().restartMins, c.restartMins);
        EXPECT_FALSE(QFile::exists(program + QStringLiteral("/tkcmdline1.dat")));

        // The second update of the same session carries the same.
        UpdateSignal panel;
        raiseSignal(panel, program);
        s.schedule().onTick();
        ASSERT_TRUE(s.ended());
        const StoredCommandLine next = decodeResumeArguments(readBytes(program + QStringLiteral("/tkcmdline1.dat")));
        ASSERT_TRUE(next.arguments);
        EXPECT_EQ(next.arguments->options, c.optionsAfter);
        EXPECT_EQ(next.arguments->line, QString::fromLatin1(c.lineAfter));
        EXPECT_EQ(contents(in.path(QStringLiteral("wwwconfig.cfg"))), wwwconfig);
    }
}

TEST(SelfUpdate, ResumedByItsSuccessorSaysWhy)
{
    Instance in;
    const QString program = in.programFolder.path();
    ASSERT_TRUE(writeFile(program + QStringLiteral("/tkcmdline1.dat"), encodeResumeArguments({false, {}, QStringLiteral("myserver")})).ok());
    ASSERT_TRUE(writeFile(program + QStringLiteral("/prog1.dat"), encodeHandOverRecord({4321, 777, {}})).ok());
    in.fakeProcesses.adoptable[4321] = 777;
    Supervisor& s = in.make(QStringLiteral("/UPTK1 "));
    s.handOver().setResumedBy(QStringLiteral("gone"));
    s.startUp();
    EXPECT_TRUE(in.logTexts().contains(resumedEntry(QStringLiteral("gone"))));
    EXPECT_TRUE(in.logTexts().contains(QStringLiteral("Resumed myserver")));
}

TEST(ResumeArguments, KeepsEveryByteAndNeverReadsADamagedRecord)
{
    const ResumeArguments given{true,
                                {QStringLiteral("/L1"), QStringLiteral("/SR\"a'b"), textFromBytes("/FR\xe9\x01")},
                                textFromBytes("zelt -name 'a b' \"c\"\r\n+set x \xff\t\x1b[2J")};
    const QByteArray bytes = encodeResumeArguments(given);
    const StoredCommandLine whole = decodeResumeArguments(bytes);
    ASSERT_TRUE(whole.arguments);
    EXPECT_TRUE(whole.arguments->headless);
    EXPECT_EQ(whole.arguments->options, given.options);
    EXPECT_EQ(whole.arguments->line, given.line);
    // An older supervisor's view: one line, its own line ends made blanks.
    EXPECT_EQ(whole.firstLine, textFromBytes("/L1 /SR\"a'b /FR\xe9\x01 zelt -name 'a b' \"c\"  +set x \xff\t\x1b[2J"));

    const qsizetype firstEnd = bytes.indexOf("\r\n");
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const StoredCommandLine cut = decodeResumeArguments(bytes.left(n));
        EXPECT_FALSE(cut.arguments);
        if (n > firstEnd) {
            EXPECT_EQ(cut.firstLine, whole.firstLine);
        }
    }

    const struct {
        const char* bytes;
        const char* firstLine;
    } oldForms[] = {
        {"/SC LOAD\r\n", "/SC LOAD"}, {"myserver -port 1\n", "myserver -port 1"}, {"", ""}, {"x\ry", "x"},
        // Counts that lie are no record.
        {"/ARGS2 a\r\nline 99:a\r\n", "a"}, {"/ARGS2 a\r\nline 1:ab\r\n", "a"}, {"/ARGS2 a\r\nline 99999999999999999999:a\r\n", "a"},
    };
    for (const auto& c : oldForms) {
        SCOPED_TRACE(c.bytes);
        const StoredCommandLine stored = decodeResumeArguments(QByteArray(c.bytes));
        EXPECT_FALSE(stored.arguments);
        EXPECT_EQ(stored.firstLine, QString::fromLatin1(c.firstLine));
    }
    // A later supervisor's fields are passed over.
    const StoredCommandLine later = decodeResumeArguments("/ARGS2 x\r\nwindow 3:abc\r\nline 1:x\r\n");
    ASSERT_TRUE(later.arguments);
    EXPECT_EQ(later.arguments->line, QStringLiteral("x"));
}

TEST(HandOverRecord, CarriesTheRemotePidPastTheOldSixteenBytes)
{
    const QByteArray remote = encodeHandOverRecord({0, 0, QStringLiteral("4242")});
    EXPECT_EQ(remote.left(16), QByteArray(16, '\0'));  // an older reader sees no server
    const std::optional<HandOverRecord> back = decodeHandOverRecord(remote);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->remotePid, QStringLiteral("4242"));

    const std::optional<HandOverRecord> local = decodeHandOverRecord(encodeHandOverRecord({4321, 777, {}}));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->pid, 4321);
    EXPECT_EQ(local->startTime, 777u);
    EXPECT_TRUE(local->remotePid.isEmpty());
    for (const char* tail : {"LX:\r\n", "LX:42", "LX:4a2\r\n", "XX:42\r\n"}) {
        SCOPED_TRACE(tail);
        const std::optional<HandOverRecord> odd = decodeHandOverRecord(QByteArray(16, '\0') + tail);
        ASSERT_TRUE(odd);
        EXPECT_TRUE(odd->remotePid.isEmpty());
    }
}
