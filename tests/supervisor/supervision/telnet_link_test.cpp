// Linux mode through the engine: an "LX:" launch, the watchdog's check, the crash road when the
// host's process has gone, the stop, the stop at shut-down and an update's hand-over, against the scripted fake shell.
#include <gtest/gtest.h>

#include "common/self_update/update_files.h"
#include "supervisor/supervision/hand_over/hand_over_record.h"
#include "supervisor/telnet/remote_record.h"
#include "tests/fixtures/fake_shell.h"
#include "tests/supervisor/supervision/instance_fixture.h"

using testkit::pumpUntil;

namespace {

const QString kLaunch = QStringLiteral("LX:/home/game/srv/start.sh +map de_dust");

QStringList settingsFor(const testkit::FakeShell& shell)
{
    QStringList lines{"0", "0", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "",
                      "0", "0", "0", "1", "1", "0", "0", "5", "0", "1", "", "", "0"};
    lines[10] = shell.address();
    lines[11] = QString::fromLatin1(shell.user);
    lines[12] = QString::fromLatin1(shell.password);
    return lines;
}

struct LinuxInstance {
    testkit::FakeShell shell;
    Instance in;
    Supervisor* s = nullptr;

    void load(const QString& line = kLaunch)
    {
        in.writeSettings(settingsFor(shell));
        s = &in.make(line);
        // The test ticks the telnet timers itself.
        s->telnet().loginTimer.setInterval(3600000);
        s->telnet().commandTimer.setInterval(3600000);
        s->startUp();
    }
    TelnetClient& telnet() { return s->telnet(); }
    /// One second of telnet time: the login or the command step, after the bytes have arrived.
    void tick()
    {
        pumpUntil([] { return false; }, 30);
        if (telnet().loginTimer.isActive())
            telnet().advanceLogin();
        else
            telnet().advanceQueue();
        pumpUntil([] { return false; }, 30);
    }
    bool tickUntil(const std::function<bool()>& done, int ticks = 15)
    {
        for (int i = 0; i < ticks && !done(); ++i)
            tick();
        return done();
    }
};

}  // namespace

TEST(TelnetLink, LaunchHandsTheLineToTheHostAndNeverTreatsItAsALocalPath)
{
    LinuxInstance li;
    li.load();
    Supervisor& s = *li.s;
    EXPECT_FALSE(li.in.logTexts().join(u'\n').contains(QLatin1String("Drive/Path"))) << li.in.logTexts().join(u'\n').toStdString();
    EXPECT_NE(s.state().statusText(), QStringLiteral("Path Error"));
    EXPECT_TRUE(li.in.fakeProcesses.starts.empty()) << "nothing runs locally";
    EXPECT_EQ(li.telnet().queue(), (QStringList{QStringLiteral("STOP"), kLaunch.mid(3)}));
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_TRUE(s.lifecycle().remote());

    // While the start is on its way the watchdog neither restarts nor piles up checks.
    s.watchdog().runCycle();
    s.watchdog().runCycle();
    EXPECT_FALSE(li.in.logTexts().join(u'\n').contains(QLatin1String("Crash - Restarting")));
    EXPECT_EQ(li.telnet().queue().count(QStringLiteral("CHECK")), 1);
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Starting")) << "no pid is known yet";

    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4242"); }));
    s.watchdog().runCycle();
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Running.(4242)"));
    EXPECT_EQ(contents(li.in.path(QStringLiteral("PROCESS.PID"))), QByteArray("0\r\n"));
}

TEST(TelnetLink, AServerGoneFromTheHostIsRestartedThere)
{
    LinuxInstance li;
    li.load();
    Supervisor& s = *li.s;
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4242"); }));
    li.shell.running.clear();
    s.watchdog().runCycle();  // queues the check
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid().isEmpty(); }));
    s.watchdog().runCycle();  // sees it gone: the crash road
    EXPECT_TRUE(li.in.logTexts().contains(QStringLiteral("Crash - Restarting ") + kLaunch));
    EXPECT_EQ(s.pacer().restartCount(), 1);
    EXPECT_TRUE(s.watchdog().timer().isActive());
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4243"); }));
    EXPECT_EQ(li.shell.running, (std::set<QByteArray>{"4243"}));
}

TEST(TelnetLink, AFolderMissingOnTheHostEndsTheRestarts)
{
    LinuxInstance li;
    li.shell.folders.clear();
    li.load();
    Supervisor& s = *li.s;
    ASSERT_TRUE(li.tickUntil([&] { return !s.lifecycle().remote(); }));
    EXPECT_TRUE(s.pacer().restartsHeld());
    s.watchdog().runCycle();
    EXPECT_TRUE(li.in.logTexts().contains(QStringLiteral("Linux: Directory not found")));
    EXPECT_FALSE(li.in.logTexts().join(u'\n').contains(QLatin1String("Crash - Restarting")));
    EXPECT_FALSE(s.watchdog().timer().isActive());
    EXPECT_TRUE(s.state().menuStartEnabled());
}

TEST(TelnetLink, StopKillsOnTheHostAndShutDownWaitsForIt)
{
    LinuxInstance li;
    li.load();
    Supervisor& s = *li.s;
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4242") && li.telnet().queue().isEmpty(); }));
    s.lifecycle().requestStop();
    EXPECT_EQ(li.telnet().queue(), QStringList{QStringLiteral("STOP")});
    EXPECT_TRUE(li.in.fakeProcesses.starts.empty());
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid().isEmpty(); }));
    EXPECT_TRUE(li.shell.running.empty());

    // Started again, then the supervisor closes: the stop reaches the host before the socket closes.
    s.lifecycle().requestStart();
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4243"); }));
    li.in.wait.duringWait = [&] { li.tick(); };
    s.shutDown();
    EXPECT_TRUE(li.shell.running.empty());
    EXPECT_FALSE(li.telnet().connected());
    EXPECT_TRUE(s.ended());
}

TEST(TelnetLink, AnUpdateHandsTheHostsServerOverAndTheSuccessorKeepsWatchingIt)
{
    LinuxInstance before;
    before.load();
    ASSERT_TRUE(before.tickUntil([&] { return before.s->lifecycle().remotePid() == QLatin1String("4242") && before.telnet().queue().isEmpty(); }));
    const QString program = before.in.programFolder.path();
    ASSERT_TRUE(writeFile(program + QStringLiteral("/TKUpdate.ins"), "0\r\n").ok());
    UpdateSignal panel;
    ASSERT_EQ(panel.raise(program), 0);
    before.s->schedule().onTick();
    ASSERT_TRUE(before.s->ended());
    EXPECT_EQ(before.shell.running, (std::set<QByteArray>{"4242"}));  // left running on the host
    const std::optional<HandOverRecord> record = decodeHandOverRecord(contents(program + QStringLiteral("/prog1.dat")));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, 0);
    EXPECT_EQ(record->remotePid, QStringLiteral("4242"));
    EXPECT_EQ(record->remoteStartTime, QString::fromLatin1(before.shell.bootId + " 42420"));

    LinuxInstance after;
    for (const char* name : {"prog1.dat", "tkcmdline1.dat"})
        ASSERT_TRUE(QFile::copy(program + QLatin1Char('/') + QLatin1String(name),
                                after.in.programFolder.path() + QLatin1Char('/') + QLatin1String(name)));
    after.shell.running = {"4242"};
    after.shell.nextPid = 4243;
    after.load(QStringLiteral("/UPTK1 "));
    Supervisor& s = *after.s;
    EXPECT_EQ(s.lifecycle().remotePid(), QStringLiteral("4242"));
    EXPECT_EQ(s.state().commandLine(), kLaunch);
    EXPECT_TRUE(after.in.logTexts().contains(QStringLiteral("Resumed ") + kLaunch));
    EXPECT_FALSE(after.telnet().queue().contains(kLaunch.mid(3))) << "no second server on the host";
    EXPECT_TRUE(after.in.fakeProcesses.adopts.empty());
    const std::optional<RemoteRecord> kept = readRemoteRecord(after.in.folder.path());
    ASSERT_TRUE(kept) << "the successor keeps the server's record";
    EXPECT_EQ(kept->pid, QStringLiteral("4242"));
    EXPECT_EQ(kept->startTime, record->remoteStartTime);

    // Its checks reach the server it took over; a crash there is restarted there.
    s.watchdog().runCycle();
    ASSERT_TRUE(after.tickUntil([&] { return after.telnet().queue().isEmpty(); }));
    EXPECT_EQ(s.lifecycle().remotePid(), QStringLiteral("4242"));
    after.shell.running.clear();
    s.watchdog().runCycle();
    ASSERT_TRUE(after.tickUntil([&] { return s.lifecycle().remotePid().isEmpty(); }));
    s.watchdog().runCycle();
    EXPECT_TRUE(after.in.logTexts().contains(QStringLiteral("Crash - Restarting ") + kLaunch));
    ASSERT_TRUE(after.tickUntil([&] { return s.lifecycle().remotePid() == QLatin1String("4243"); }));
}

TEST(TelnetLink, TheServerOnTheHostIsRecordedWhileItRuns)
{
    LinuxInstance li;
    li.load();
    Supervisor& s = *li.s;
    ASSERT_TRUE(li.tickUntil([&] { return readRemoteRecord(li.in.folder.path()).has_value(); }));
    const RemoteRecord record = *readRemoteRecord(li.in.folder.path());
    EXPECT_EQ(record.host, li.shell.address());
    EXPECT_EQ(record.user, QStringLiteral("gameuser"));
    EXPECT_EQ(record.pid, QStringLiteral("4242"));
    EXPECT_EQ(record.startTime, QString::fromLatin1(li.shell.bootId + " 42420"));
    EXPECT_EQ(record.command, kLaunch.mid(3));
    EXPECT_FALSE(contents(li.in.path(kRemoteRecordFile)).contains(li.shell.password)) << "no password in the record";

    s.lifecycle().requestStop();
    ASSERT_TRUE(li.tickUntil([&] { return s.lifecycle().remotePid().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(li.in.path(kRemoteRecordFile))) << "a stopped server leaves no record";
}

TEST(TelnetLink, ASupervisorStartedAgainTakesOverTheRecordedServerOnlyWhenTheHostStillRunsIt)
{
    const struct {
        const char* name;
        const char* hostTicks;  // what the host says of 4242's start; nullptr: 4242 is gone
        bool sameCommand;
        bool sameHost;
        bool takenOver;
        bool oldKilled;
    } cases[] = {
        {"the same server", "42420", true, true, true, false},
        {"its pid reused by another process", "99999", true, true, false, false},
        {"gone", nullptr, true, true, false, false},
        {"another command recorded", "42420", false, true, false, true},
        {"another host recorded", "42420", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxInstance li;
        if (c.hostTicks)
            li.shell.running = {"4242"};
        li.shell.startTicks["4242"] = c.hostTicks ? c.hostTicks : "";
        li.shell.nextPid = 4243;
        const RemoteRecord left{c.sameHost ? li.shell.address() : QStringLiteral("127.0.0.2:23"), QStringLiteral("gameuser"),
                                QStringLiteral("4242"), QString::fromLatin1(li.shell.bootId + " 42420"),
                                c.sameCommand ? kLaunch.mid(3) : QStringLiteral("/home/game/srv/other.sh")};
        ASSERT_EQ(writeRemoteRecord(li.in.folder.path(), left), 0);
        li.in.wait.duringWait = [&] { li.tick(); };
        li.load();
        Supervisor& s = *li.s;
        li.in.wait.duringWait = nullptr;
        ASSERT_TRUE(li.tickUntil([&] { return !s.lifecycle().remotePid().isEmpty() && li.telnet().queue().isEmpty(); }))
            << li.in.logTexts().join(u'\n').toStdString();
        const QStringList log = li.in.logTexts();
        EXPECT_EQ(log.contains(QStringLiteral("Resumed ") + kLaunch), c.takenOver) << log.join(u'\n').toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Started ") + kLaunch), !c.takenOver);
        EXPECT_EQ(s.lifecycle().remotePid(), c.takenOver ? QStringLiteral("4242") : QStringLiteral("4243"));
        std::set<QByteArray> want;
        if (c.hostTicks && !c.oldKilled)
            want.insert("4242");  // another process that has the pid now is left alone
        if (!c.takenOver)
            want.insert("4243");
        EXPECT_EQ(li.shell.running, want);
        EXPECT_EQ(readRemoteRecord(li.in.folder.path())->pid, s.lifecycle().remotePid());
        s.watchdog().runCycle();
        EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Running.(") + s.lifecycle().remotePid() + u')');
    }
}
