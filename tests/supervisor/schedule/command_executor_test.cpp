// executeCommand and runHooks against a fake engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "supervisor/schedule/command_executor.h"
#include "tests/qt_printers.h"
#include "tests/supervisor/schedule/fake_schedule_engine.h"

namespace {

struct Commands {
    FakeScheduleEngine engine;
    std::vector<ScheduleEntry> entries;
    CommandExecutor executor{engine, entries};

    QString run(const QString& command)
    {
        QString c = command;
        executor.executeCommand(c);
        return c;
    }
    void schedule(const QStringList& lines) { entries = parseSchedule(lines).entries; }
};

}  // namespace

TEST(executeCommand, RestartKeywordsOnlySwitchRestarts)
{
    Commands c;
    c.engine.setRunning(true);
    c.run(QStringLiteral("restartoff"));
    EXPECT_TRUE(c.engine.dontRestart);
    c.run(QStringLiteral("RestartOn"));
    EXPECT_FALSE(c.engine.dontRestart);
    EXPECT_EQ(c.engine.calls, QStringList());
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -main"));

    // With a trailing blank it is a server command line like any other.
    c.run(QStringLiteral("restartoff "));
    EXPECT_EQ(c.engine.calls, (QStringList{"stop", "start"}));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("restartoff "));
}

TEST(executeCommand, DisableAndEnableOnlyWhenTheModeDiffers)
{
    const struct {
        const char* command;
        bool disabled;
        bool toggles;
    } cases[] = {
        {"DISABLE", false, true}, {"disable", true, false}, {"ENABLE", true, true}, {"Enable", false, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.command) + (t.disabled ? " while disabled" : " while normal"));
        Commands c;
        c.engine.setRunning(true);
        c.engine.disabled = t.disabled;
        c.run(QString::fromLatin1(t.command));
        EXPECT_EQ(c.engine.calls, t.toggles ? QStringList{"toggle"} : QStringList());
        EXPECT_FALSE(c.engine.dontRestart);
    }
}

TEST(executeCommand, InstanceOrdersDropTheControlFileInTheTargetFolder)
{
    Commands c;
    c.engine.setRunning(true);
    QTemporaryDir other;
    const QString inside = c.engine.path(QStringLiteral("inst2"));
    QDir().mkpath(inside);
    const struct {
        QString command;
        QString file;
    } cases[] = {
        {QStringLiteral("TKCMDSTOP ") + other.path() + QLatin1Char('/'), other.path() + QStringLiteral("/STOP.Cmd")},
        {QStringLiteral("TKCMDSTART  ") + other.path() + QStringLiteral("/  "), other.path() + QStringLiteral("/START.Cmd")},
        {QStringLiteral("TKCMDSTOP ./inst2/"), c.engine.path(QStringLiteral("./inst2/STOP.Cmd"))},
        {QStringLiteral("tkcmdstart inst2"), inside + QStringLiteral("/START.Cmd")},  // a folder without its slash
        {QStringLiteral("TKCMDSTOP ../") + QFileInfo(other.path()).fileName() + QLatin1Char('/'),
         other.path() + QStringLiteral("/STOP.Cmd")},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.command.toStdString());
        c.run(t.command);
        EXPECT_TRUE(QFileInfo::exists(t.file));
        QFile::remove(t.file);
    }
    EXPECT_EQ(c.engine.calls, QStringList());
    EXPECT_FALSE(c.engine.dontRestart);
    EXPECT_TRUE(c.engine.errorReport.reports.empty());

    // An existing spelling is reused; a folder that is not there is reported.
    c.engine.writeFileIn(QStringLiteral("inst2/stop.cmd"), "");
    c.run(QStringLiteral("TKCMDSTOP ./inst2/"));
    EXPECT_EQ(QDir(inside).entryList(QDir::Files), QStringList{"stop.cmd"});
    c.run(QStringLiteral("TKCMDSTOP /nonexistent/folder/"));
    ASSERT_EQ(c.engine.errorReport.reports.size(), 1u);
    EXPECT_EQ(c.engine.errorReport.reports[0],
              QStringLiteral("TKCMDSTOP /nonexistent/folder/: cannot create /nonexistent/folder/STOP.Cmd: the folder "
                             "/nonexistent/folder does not exist"));
}

TEST(executeCommand, RotationPicksTheNextLineAndWraps)
{
    Commands c;
    c.engine.setRunning(true);
    c.engine.writeFileIn(QStringLiteral("maps.dat"), "myserver -map 0\r\n\r\nmyserver -map 1\r\nmyserver -map 2\r\n");
    QStringList started;
    for (int i = 0; i < 3; ++i) {
        c.run(QStringLiteral("-R:maps.dat"));
        started << c.engine.serverState.commandLine();
        EXPECT_FALSE(c.engine.dontRestart);
    }
    EXPECT_EQ(started, (QStringList{"myserver -map 1", "myserver -map 2", "myserver -map 0"}));
    EXPECT_EQ(c.engine.calls.count(QStringLiteral("stop")), 3);
    EXPECT_EQ(c.engine.calls.count(QStringLiteral("start")), 3);

    const struct {
        const char* command;
        const char* commandLine;
        int index;
    } cases[] = {
        {"-R::0:maps.dat", "myserver -map 0", 0},
        {"-R::2:MAPS.DAT", "myserver -map 2", 2},  // any case of the name
        {"-R::-1:maps.dat", "myserver -map 2", -1},  // a plain restart with the current line
        {"-R:maps.dat", "myserver -map 0", 0},
        {"-R::3:maps.dat", "myserver -map 0", 0},   // no line 3: back to 0
        {"-R::1.5:maps.dat", "myserver -map 2", 2},  // rounded half to even
        {"-R::99999999999:maps.dat", "myserver -map 0", 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.command);
        c.engine.calls.clear();
        c.run(QString::fromLatin1(t.command));
        EXPECT_EQ(c.engine.serverState.commandLine(), QString::fromLatin1(t.commandLine));
        EXPECT_EQ(c.executor.rotationIndex(), t.index);
        EXPECT_EQ(c.engine.calls, (QStringList{"stop", "start"}));
    }
}

TEST(executeCommand, RotationStatusPrefixAndPageKeywords)
{
    Commands c;
    c.engine.writeFileIn(QStringLiteral("wwwrotate.dat"),
                         "<Capture the flag>myserver -ctf > log\r\n<no end myserver\r\nmyserver -web *WEB*\r\n");
    c.run(QStringLiteral("-R::0:wwwrotate.dat"));
    EXPECT_EQ(c.engine.status, QStringLiteral("Capture the flag"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -ctf > log"));
    c.run(QStringLiteral("-R:wwwrotate.dat"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("<no end myserver"));
    c.run(QStringLiteral("-R:wwwrotate.dat"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -web 8080"));
    EXPECT_EQ(c.engine.status, QStringLiteral("Capture the flag"));
}

TEST(executeCommand, MissingOrEmptyRotationFileLeavesTheServerAlone)
{
    const struct {
        const char* command;
        const char* entry;
    } cases[] = {
        {"-R:wwwrotate.dat", "ERROR: Missing Rotation File %1/wwwrotate.dat"},
        {"-R::4:", "ERROR: Missing Rotation File %1/"},
        {"-R::4", "ERROR: Missing Rotation File %1/"},
        {"-R:empty.dat", "ERROR: Empty Rotation File %1/empty.dat"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.command);
        Commands c;
        c.engine.setRunning(true);
        c.engine.writeFileIn(QStringLiteral("empty.dat"), "\r\n\n");
        c.run(QString::fromLatin1(t.command));
        EXPECT_EQ(c.engine.logged.entries, QStringList{QString::fromLatin1(t.entry).arg(c.engine.folder.path())});
        EXPECT_EQ(c.engine.calls, QStringList());
        // Automatic restarts stay as they were: a crash of the running server is still restarted.
        EXPECT_FALSE(c.engine.dontRestart);
        EXPECT_TRUE(c.engine.pendingLine.isEmpty());
        EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -main"));
    }
}

TEST(executeCommand, LongRotationFileUsesItsFirst201Lines)
{
    Commands c;
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "myserver -line " + QByteArray::number(i) + "\r\n";
    c.engine.writeFileIn(QStringLiteral("big.dat"), text);
    c.run(QStringLiteral("-R::200:big.dat"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -line 200"));
    c.run(QStringLiteral("-R:big.dat"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -line 0"));
    c.run(QStringLiteral("-R::5000:big.dat"));
    EXPECT_EQ(c.engine.serverState.commandLine(), QStringLiteral("myserver -line 0"));
}

TEST(executeCommand, OneShotAndUpdateToolsLeaveTheCurrentLinePending)
{
    const struct {
        const char* command;
        const char* commandLine;
        bool pending;
    } cases[] = {
        {"-S:myserver -once", "myserver -once", true},
        {"-s:-R:maps.dat", "myserver -map 1", true},
        {"/opt/steam/steamcmd.sh +app_update 90 +quit", "/opt/steam/steamcmd.sh +app_update 90 +quit", true},
        {"x TK_REINSTALL.EXE /srv/clean", "x TK_REINSTALL.EXE /srv/clean", true},
        {"myserver -other", "myserver -other", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.command);
        Commands c;
        c.engine.setRunning(true);
        c.engine.writeFileIn(QStringLiteral("maps.dat"), "myserver -map 0\r\nmyserver -map 1\r\n");
        c.engine.status = QStringLiteral("Deathmatch");
        c.run(QString::fromLatin1(t.command));
        EXPECT_EQ(c.engine.serverState.commandLine(), QString::fromLatin1(t.commandLine));
        EXPECT_EQ(c.engine.pendingSet, t.pending);
        if (t.pending) {
            EXPECT_EQ(c.engine.pendingLine, QStringLiteral("myserver -main"));
            EXPECT_EQ(c.engine.pendingStatus, QStringLiteral("Deathmatch"));
        }
        EXPECT_EQ(c.engine.calls, (QStringList{"stop", "start"}));
    }
}

TEST(executeCommand, StartStopAndPlainLines)
{
    const struct {
        const char* command;
        bool running;
        bool disabled;
        QStringList calls;
        bool dontRestart;
        const char* commandLine;
    } cases[] = {
        {"START", true, false, {"stop", "delay", "start"}, false, "myserver -main"},
        {"start", false, false, {"start"}, false, "myserver -main"},
        {"STOP", true, false, {"stop"}, true, "myserver -main"},
        {"STOP", false, false, {}, true, "myserver -main"},
        {"START", true, true, {"stop", "delay"}, true, "myserver -main"},
        {"myserver -new", true, true, {"stop"}, true, "myserver -new"},
        {"", true, false, {"stop", "start"}, false, ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.command) + (t.running ? " running" : " stopped") + (t.disabled ? " disabled" : ""));
        Commands c;
        c.engine.setRunning(t.running);
        c.engine.disabled = t.disabled;
        c.run(QString::fromLatin1(t.command));
        EXPECT_EQ(c.engine.calls, t.calls);
        EXPECT_EQ(c.engine.dontRestart, t.dontRestart);
        EXPECT_EQ(c.engine.serverState.commandLine(), QString::fromLatin1(t.commandLine));
    }
}

TEST(runHooks, RunsTheOrdersOfOneEventInSequence)
{
    Commands c;
    QTemporaryDir a, b;
    c.schedule({QStringLiteral("98 98 98 1 1 TKCMDSTART ") + b.path() + QLatin1Char('/'),
                QStringLiteral("98 98 98 1 0 TKCMDSTOP ") + a.path() + QLatin1Char('/'),
                QStringLiteral("98 98 98 1 2 TKCMDSTOP ") + b.path() + QLatin1Char('/'),
                QStringLiteral("98 98 98 1 2 START"),  // the last line of a number counts, and it is no order
                QStringLiteral("98 98 98 2 99 TKCMDSTOP ") + b.path() + QLatin1Char('/'),
                QStringLiteral("98 98 98 98 98 myserver -restart")});
    c.engine.setRunning(true);
    EXPECT_EQ(c.executor.runHooks(QStringLiteral("Stop")), 2);
    EXPECT_TRUE(QFileInfo::exists(a.path() + QStringLiteral("/STOP.Cmd")));
    EXPECT_TRUE(QFileInfo::exists(b.path() + QStringLiteral("/START.Cmd")));
    EXPECT_FALSE(QFileInfo::exists(b.path() + QStringLiteral("/STOP.Cmd")));
    EXPECT_EQ(c.executor.runHooks(QStringLiteral("start")), 0);
    EXPECT_EQ(c.executor.runHooks(QStringLiteral("PRESTART")), 1);
    EXPECT_TRUE(QFileInfo::exists(b.path() + QStringLiteral("/STOP.Cmd")));
    EXPECT_EQ(c.engine.calls, QStringList());
}

TEST(executeCommand, FifosAreRefusedAsRotationFilesAndAsOrders)
{
    Commands c;
    c.engine.setRunning(true);
    ASSERT_EQ(::mkfifo(QFile::encodeName(c.engine.path(QStringLiteral("maps.dat"))).constData(), 0600), 0);
    c.run(QStringLiteral("-R:maps.dat"));
    EXPECT_EQ(c.engine.logged.entries,
              QStringList{QStringLiteral("ERROR: Rotation File ") + c.engine.path(QStringLiteral("maps.dat")) + QStringLiteral(" refused: a FIFO")});
    EXPECT_EQ(c.engine.calls, QStringList());
    EXPECT_FALSE(c.engine.dontRestart);

    // An order whose control file is a FIFO: named with the order and the refusal, nothing blocks.
    ASSERT_EQ(::mkfifo(QFile::encodeName(c.engine.path(QStringLiteral("START.Cmd"))).constData(), 0600), 0);
    c.run(QStringLiteral("TKCMDSTART ./"));
    ASSERT_EQ(c.engine.errorReport.reports.size(), 1u);
    EXPECT_EQ(c.engine.errorReport.reports[0],
              QStringLiteral("TKCMDSTART ./: cannot create ") + c.engine.path(QStringLiteral("./START.Cmd")) + QStringLiteral(": a FIFO"));
}
