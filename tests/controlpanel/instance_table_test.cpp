// The instance table: which folders are instances, and which of them run a supervisor.
#include <gtest/gtest.h>

#include <csignal>

#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/text/byte_text.h"
#include "common/text/folder_names.h"
#include "controlpanel/core/linux_supervisors.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

extern char** environ;

namespace {

// A program of the test's own, killed and reaped at the end.
struct Program {
    pid_t pid = 0;
    Program(const QString& path, const char* arg)
    {
        const QByteArray p = QFile::encodeName(path);
        char* argv[] = {const_cast<char*>(p.constData()), const_cast<char*>(arg), nullptr};
        if (posix_spawn(&pid, p.constData(), nullptr, nullptr, argv, environ) != 0)
            pid = 0;
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A program named tallowick: the probe takes it for a supervisor.
QString supervisorLookalike(const QString& folder)
{
    const QString path = folder + QStringLiteral("/tallowick");
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    return path;
}

QStringList names(const InstanceTable& t)
{
    QStringList n;
    for (int i = 0; i < t.count(); ++i)
        n << t.name(i);
    n.sort();
    return n;
}

}  // namespace

TEST(InstanceScan, FolderRules)
{
    PanelHome h;
    h.make(QStringLiteral("www"));
    h.make(QStringLiteral("scheduled"), {QStringLiteral("schedule.txt")});
    h.make(QStringLiteral("capitals"), {QStringLiteral("WWWConfig.CFG")});
    h.make(QStringLiteral("neither"), {QStringLiteral("tallowick.cfg")});
    h.make(QStringLiteral("ignored"), {QStringLiteral("wwwconfig.cfg"), QStringLiteral("tkcignore.me")});
    h.make(QStringLiteral("ignoredToo"), {QStringLiteral("schedule.txt"), QStringLiteral("TKCIGNORE.ME")});
    writeFile(h.home() + QStringLiteral("/wwwconfig.cfg"), "");  // a file of the home folder is no instance
    h.table.scanFolders();
    EXPECT_EQ(names(h.table), (QStringList{"capitals", "scheduled", "www"}));
    for (int i = 0; i < h.table.count(); ++i) {
        const QString& folder = h.table.entry(i).folder;
        EXPECT_TRUE(folder.startsWith(h.home() + QLatin1Char('/')) && folder.endsWith(QLatin1Char('/')));
    }
}

TEST(InstanceScan, EveryFolderIsListedWithTheBytesOfItsName)
{
    PanelHome h;
    for (int i = 0; i < 1001; ++i)
        h.make(QStringLiteral("i%1").arg(i, 4, 10, QLatin1Char('0')));
    const QString latin1 = textFromBytes("caf\xe9");
    const QString oddOnes[] = {latin1, QStringLiteral("new\nline"), QStringLiteral("tab\there"), QStringLiteral("\"quoted")};
    for (const QString& name : oddOnes)
        h.make(name);
    h.table.scanFolders();
    EXPECT_EQ(h.table.count(), 1005);
    for (const QString& name : oddOnes) {
        SCOPED_TRACE(name.toStdString());
        const int i = h.index(name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(bytesFromText(h.table.entry(i).folder), bytesFromText(h.folder(name) + QLatin1Char('/')));
        // The supervisor's PID file names the folder on one line, and the panel reads it back.
        h.fake.running.insert(4242 + i);
        ASSERT_TRUE(writeFile(h.folder(name) + QStringLiteral("/Tallowick.PID"),
                              crlfLines({QString::number(4242 + i), folderLine(h.folder(name))})).ok());
        h.table.readPidFile(i);
        h.table.refreshRunning(i);
        EXPECT_EQ(h.table.entry(i).supervisorPid, 4242 + i);
        EXPECT_TRUE(h.table.entry(i).running);
    }
}

TEST(InstanceScan, ResolveTakesNamesPathsAndUniqueMatchesInAnyCase)
{
    PanelHome h;
    for (const char* name : {"zelt1", "Zelt2", "ZELT2", "oa"})
        h.make(QLatin1String(name));
    h.table.scanFolders();
    const struct {
        QString given;
        QString working;
        const char* want;  // nullptr: refused
        const char* why;
    } cases[] = {
        {QStringLiteral("zelt1"), QString(), "zelt1", ""},
        {QStringLiteral("zelt1/"), QString(), "zelt1", ""},
        {QStringLiteral("ZELT1"), QString(), "zelt1", ""},
        {QStringLiteral("OA//"), QString(), "oa", ""},
        {h.folder(QStringLiteral("oa")), QString(), "oa", ""},
        {h.folder(QStringLiteral("oa")) + QStringLiteral("/"), QString(), "oa", ""},
        {QStringLiteral("./oa"), h.home(), "oa", ""},
        {QStringLiteral("../oa"), h.folder(QStringLiteral("zelt1")), "oa", ""},
        {QStringLiteral("ZELT2"), QString(), "ZELT2", ""},
        {QStringLiteral("zelt2"), QString(), nullptr, "zelt2 is ambiguous: ZELT2, Zelt2"},
        {QStringLiteral("nosuch"), QString(), nullptr, "no instance folder nosuch"},
        {QStringLiteral("/tmp"), QString(), nullptr, "no instance folder /tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        QString why;
        const int i = h.table.resolve(c.given, c.working, &why);
        if (c.want) {
            ASSERT_GE(i, 0) << why.toStdString();
            EXPECT_EQ(h.table.name(i), QLatin1String(c.want));
        } else {
            EXPECT_EQ(i, -1);
            EXPECT_EQ(why, QLatin1String(c.why));
        }
    }
}

TEST(InstanceScan, CommandLineAndPortComeFromTheRunLine)
{
    PanelHome h;
    const struct {
        const char* name;
        QByteArray www;
        const char* line;
        int port;
    } cases[] = {
        {"zelt", "PORT 8080\r\nRUN /opt/zelt -port 27960 +set rcon_password hush\r\n", "/opt/zelt -port 27960 +set rcon_password ********", 27960},
        {"comment", "'RUN /opt/zelt -port 1\r\nRun zelt\r\n", "zelt", 27015},  // the game's own port
        {"none", "PORT 8080\r\n", "", 0},
    };
    for (const auto& c : cases)
        writeFile(h.make(QLatin1String(c.name)) + QStringLiteral("/wwwconfig.cfg"), c.www);
    h.table.scanFolders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int i = h.index(QLatin1String(c.name));
        EXPECT_EQ(h.table.commandLine(i), QLatin1String(c.line));
        EXPECT_EQ(h.table.port(i), c.port);
    }
}

TEST(InstanceRunning, OnlyALiveSupervisorOfThisFolderRuns)
{
    QTemporaryDir bin;
    const QString lookalike = supervisorLookalike(bin.path());
    Program supervisor(lookalike, "30");
    Program other(QStringLiteral("/bin/sleep"), "30");
    Program zombie(lookalike, "30");
    ASSERT_GT(supervisor.pid, 0);
    ASSERT_GT(other.pid, 0);
    kill(zombie.pid, SIGKILL);  // left unreaped: a zombie until the end of the test
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            char state = 0;
            quint64 start = 0;
            if (readProcessStat(zombie.pid, &state, &start) && state == 'Z')
                return true;
            usleep(10000);
        }
        return false;
    }());
    // The program's name is known once exec has happened.
    for (int i = 0; i < 200; ++i) {
        char target[256] = {};
        if (readlink(QStringLiteral("/proc/%1/exe").arg(supervisor.pid).toLatin1().constData(), target, 255) > 0
            && QByteArray(target).endsWith("/tallowick"))
            break;
        usleep(10000);
    }

    LinuxSupervisors probe;
    PanelHome h;
    InstanceTable table(probe, [](int) {});
    table.setHomeFolders(h.table.homeFolders());
    const struct {
        const char* name;
        qint64 pid;      // -1: no PID file
        bool otherFolder;
        bool writtenBeforeStart;
        bool running;
        std::optional<qint64> pidRead;  // none: no valid PID file
    } cases[] = {
        {"nofile", -1, false, false, false, std::nullopt},
        {"alive", supervisor.pid, false, false, true, supervisor.pid},
        {"foreign", supervisor.pid, true, false, false, std::nullopt},
        {"notasupervisor", other.pid, false, false, false, other.pid},
        {"zombie", zombie.pid, false, false, false, zombie.pid},
        {"gone", 999998, false, false, false, 999998},
        {"reused", supervisor.pid, false, true, false, supervisor.pid},
        {"reserved", kReservedPid, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        h.make(QLatin1String(c.name));
        if (c.pid >= 0)
            h.pidFile(QLatin1String(c.name), c.pid, c.otherFolder ? h.folder(QStringLiteral("alive")) : QString());
        if (c.writtenBeforeStart) {
            // The file is older than the process that now has its pid.
            const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            utimensat(AT_FDCWD, QFile::encodeName(h.folder(QLatin1String(c.name)) + "/Tallowick.PID").constData(), old, 0);
        }
    }
    table.scanFolders();
    table.readInstances();
    table.refreshAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int i = table.find(QLatin1String(c.name));
        ASSERT_GE(i, 0);
        EXPECT_EQ(table.entry(i).supervisorPid, c.pidRead);
        EXPECT_EQ(table.entry(i).running, c.running);
    }

    // The same answers from the tick that finds nothing changed, and a change seen at once.
    table.refreshAll();
    const int alive = table.find(QStringLiteral("alive"));
    EXPECT_TRUE(table.entry(alive).running);
    QFile::remove(h.folder(QStringLiteral("alive")) + QStringLiteral("/Tallowick.PID"));
    table.refreshRunning(alive);
    EXPECT_FALSE(table.entry(alive).running);
    EXPECT_EQ(table.entry(alive).supervisorPid, std::nullopt);
}

TEST(InstanceRunning, UnreadablePidFileIsTriedThreeTimes)
{
    PanelHome h;
    h.make(QStringLiteral("empty"));
    writeFile(h.folder(QStringLiteral("empty")) + QStringLiteral("/Tallowick.PID"), "");
    h.table.scanFolders();
    h.table.readPidFile(0);
    EXPECT_EQ(h.table.entry(0).supervisorPid, 0);
    EXPECT_EQ(h.waits, (std::vector<int>{1000, 1000}));
}

TEST(InstanceControl, StopDisableEnableFiles)
{
    PanelHome h;
    const QString folder = h.make(QStringLiteral("one"));
    h.table.scanFolders();
    h.table.readInstances();

    EXPECT_EQ(h.table.shutDownSupervisor(0), 0);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/shutdown.cmd")));

    // Enable on an enabled instance does nothing; Disable twice creates the file once.
    writeFile(folder + QStringLiteral("/keep"), "");
    EXPECT_EQ(h.table.enableInstance(0), 0);
    EXPECT_EQ(h.table.disableInstance(0), 0);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/disable.cmd"), "mine").ok());
    EXPECT_EQ(h.table.disableInstance(0), 0);
    EXPECT_EQ(QFile(folder + QStringLiteral("/disable.cmd")).size(), 4);
    EXPECT_TRUE(h.table.entry(0).disabled);

    // A control file in another case is the same file.
    QFile::rename(folder + QStringLiteral("/disable.cmd"), folder + QStringLiteral("/DISABLE.CMD"));
    EXPECT_TRUE(h.table.disableFileExists(0));
    EXPECT_EQ(h.table.enableInstance(0), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/DISABLE.CMD")));
    EXPECT_FALSE(h.table.entry(0).disabled);
}

TEST(InstanceControl, StartRunsTheSupervisorInTheFolder)
{
    PanelHome h;
    h.make(QStringLiteral("one"));
    h.table.scanFolders();
    EXPECT_EQ(h.table.startSupervisor(0), 0);
    ASSERT_EQ(h.fake.starts.size(), 1u);
    EXPECT_EQ(h.fake.starts[0].first, h.folder(QStringLiteral("one")) + QLatin1Char('/'));
    EXPECT_TRUE(h.fake.starts[0].second.isEmpty());
    EXPECT_EQ(h.fake.programs[0], h.home() + QStringLiteral("/tallowick"));
}

TEST(LinuxSupervisorsStart, RunsDetachedInTheFolderAndReportsAMissingProgram)
{
    QTemporaryDir folder;
    LinuxSupervisors s;
    int err = -1;
    const qint64 pid = s.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("pwd > here; sleep 5")},
                               folder.path(), &err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 200 && QFile(folder.path() + QStringLiteral("/here")).size() == 0; ++i)
        usleep(10000);
    QFile here(folder.path() + QStringLiteral("/here"));
    ASSERT_TRUE(here.open(QIODevice::ReadOnly));
    EXPECT_EQ(here.readAll().trimmed(), QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath()));
    EXPECT_NE(getpgid(static_cast<pid_t>(pid)), getpgrp());  // a session of its own
    kill(static_cast<pid_t>(pid), SIGKILL);

    EXPECT_EQ(s.start(folder.path() + QStringLiteral("/missing"), {}, folder.path(), &err), 0);
    EXPECT_EQ(err, ENOENT);
}
