// The telnet client against a scripted fake shell on 127.0.0.1: login, start, check, stop,
// the host's error texts, the time-outs and a host that misbehaves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include "common/settings/settings_record.h"
#include "platform/fake/fakes.h"
#include "supervisor/telnet/telnet_client.h"
#include "tests/fixtures/fake_shell.h"
#include "tests/qt_printers.h"

using testkit::pumpUntil;

namespace {

const QString kLaunch = QStringLiteral("LX:/home/game/srv/start.sh +map de_dust");
const QString kCommand = QStringLiteral("/home/game/srv/start.sh +map de_dust");

struct Host {
    testkit::FakeShell shell;
    RecordingLog log;
    SettingsRecord settings;
    int startFailures = 0;
    qint64 nowMs = 1000000;
    TelnetClient client{log, settings, [this] { ++startFailures; }};

    Host()
    {
        settings.linuxHost = shell.address();
        settings.telnetUser = QStringLiteral("gameuser");
        settings.telnetPassword = QStringLiteral("s3cret pw");
        client.setMonotonicClock([this] { return nowMs; });
        // The tests tick the timers themselves.
        client.loginTimer.setInterval(3600000);
        client.commandTimer.setInterval(3600000);
    }
    /// Lets bytes on their way arrive, then one second of a timer.
    void settle() { pumpUntil([] { return false; }, 30); }
    void loginTick(int seconds = 1)
    {
        settle();
        nowMs += seconds * 1000;
        client.advanceLogin();
        settle();
    }
    void queueTick(int seconds = 1)
    {
        settle();
        nowMs += seconds * 1000;
        client.advanceQueue();
        settle();
    }
    bool reach(int state) { return pumpUntil([&] { return client.state() == state; }, 5000); }
    bool login()
    {
        client.logIn(QString(), QString());
        if (!reach(TelnetClient::LoginPrompt))
            return false;
        loginTick();
        if (!reach(TelnetClient::PasswordPrompt))
            return false;
        loginTick();
        return reach(TelnetClient::Idle);
    }
    /// Ticks the command timer until the queue is empty (at most `ticks` times).
    void runQueue(int ticks = 10)
    {
        for (int i = 0; i < ticks && !client.queue().isEmpty(); ++i)
            queueTick();
    }
    /// Logs in and starts the launch line: the host runs process 4242.
    bool started()
    {
        client.startRemote(kLaunch);
        if (!reach(TelnetClient::LoginPrompt))
            return false;
        loginTick();
        if (!reach(TelnetClient::PasswordPrompt))
            return false;
        loginTick();
        if (!reach(TelnetClient::Idle))
            return false;
        runQueue();
        return client.processId() == QLatin1String("4242");
    }
    QString logText() const { return log.entries.join(u'\n'); }
};

}  // namespace

TEST(TelnetClient, LogsInByThePromptsAnsweringOptionsWithoutLineEnds)
{
    Host h;
    ASSERT_TRUE(h.login()) << h.logText().toStdString();
    // DO 24 agreed, WILL 1 agreed, DO 3 refused; then the terminal type; no CR LF among them.
    const QByteArray opening("\xff\xfb\x18\xff\xfd\x01\xff\xfc\x03", 9);
    EXPECT_TRUE(h.shell.raw.startsWith(opening)) << h.shell.raw.toHex().constData();
    EXPECT_EQ(h.shell.lines, (QByteArrayList{"gameuser", "s3cret pw"}));
    EXPECT_EQ(h.log.entries, (QStringList{QStringLiteral("Telnet username sent"), QStringLiteral("Telnet password sent"),
                                          QStringLiteral("Telnet: logged in to ") + h.shell.address() + QStringLiteral(" as gameuser")}));
    // "Last login:" in the greeting is no second login prompt.
    h.loginTick();
    EXPECT_EQ(h.client.state(), TelnetClient::Idle);
    EXPECT_EQ(h.shell.lines.size(), 2);
    EXPECT_FALSE(h.logText().contains(QLatin1String("s3cret")));
}

TEST(TelnetClient, StartsInTheProgramFolderAndTakesThePidFromTheJobLine)
{
    Host h;
    ASSERT_TRUE(h.started()) << h.logText().toStdString();
    ASSERT_EQ(h.shell.commands().size(), 3);
    EXPECT_EQ(h.shell.commands().mid(0, 2), (QByteArrayList{"cd /home/game/srv/", "./start.sh +map de_dust > /dev/null&"}));
    EXPECT_TRUE(h.shell.commands().at(2).startsWith("disown -h 4242 2>/dev/null; echo TK-START-\"\"4242 "))
        << "kept past the login's end, and its start time asked for its record";
    EXPECT_TRUE(h.shell.raw.contains("cd /home/game/srv/\r\n./start.sh +map de_dust > /dev/null&\r\n"));
    EXPECT_TRUE(h.log.entries.contains(QStringLiteral("Linux: process id 4242")));
    EXPECT_FALSE(h.client.startPending());
}

TEST(TelnetClient, TheSameLaunchLineTwiceQueuesStopAndCommandOnce)
{
    Host h;
    h.client.startRemote(kLaunch);
    h.client.startRemote(kLaunch);
    EXPECT_EQ(h.client.queue(), (QStringList{QStringLiteral("STOP"), kCommand}));
    EXPECT_EQ(h.client.lastQueuedCommand(), kCommand);
    EXPECT_TRUE(h.client.startPending());
    // Another line after it queues again.
    h.client.startRemote(QStringLiteral("LX:/srv/other"));
    EXPECT_EQ(h.client.queue().size(), 4);
}

TEST(TelnetClient, CheckSeesTheProcessRunAndThenGo)
{
    Host h;
    ASSERT_TRUE(h.started());
    h.client.queueCommand(QStringLiteral("CHECK"));
    h.client.queueCommand(QStringLiteral("CHECK"));
    EXPECT_EQ(h.client.queue(), QStringList{QStringLiteral("CHECK")});
    h.runQueue();
    EXPECT_EQ(h.client.processId(), QStringLiteral("4242"));

    h.shell.running.clear();  // the server died on the host
    h.client.queueCommand(QStringLiteral("CHECK"));
    h.runQueue();
    EXPECT_TRUE(h.client.processId().isEmpty());
    EXPECT_TRUE(h.log.entries.contains(QStringLiteral("Linux: process 4242 no longer runs")));
}

TEST(TelnetClient, ACheckAnswerWithoutThePidEmptiesIt)
{
    const struct {
        const char* name;
        QByteArray answer;
    } cases[] = {
        {"only the prompt", ""},
        // What "ps ax | grep 4242" shows once the server is gone: grep's own line.
        {"grep finding itself", "31599 pts/0    S+     0:00 grep 4242\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        ASSERT_TRUE(h.started());
        h.shell.override = [&](const QByteArray& line) -> std::optional<QByteArray> {
            if (line.startsWith("kill -0 "))
                return c.answer + h.shell.prompt;
            return std::nullopt;
        };
        h.client.queueCommand(QStringLiteral("CHECK"));
        h.runQueue();
        EXPECT_TRUE(h.client.processId().isEmpty());
    }
}

TEST(TelnetClient, StopEmptiesThePidOnEveryAnswerThatTheProcessIsGone)
{
    const struct {
        const char* name;
        QByteArray answer;  // empty: the fake's own marker answer
    } cases[] = {
        {"killed", ""},
        {"No such process", "-bash: kill: (4242) - No such process\r\n"},
        {"Terminated", "[1]+  Terminated              ./start.sh +map de_dust > /dev/null\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        ASSERT_TRUE(h.started());
        if (!c.answer.isEmpty())
            h.shell.override = [&](const QByteArray& line) -> std::optional<QByteArray> {
                if (line.startsWith("kill 4242"))
                    return c.answer + h.shell.prompt;
                return std::nullopt;
            };
        h.client.queueCommand(QStringLiteral("STOP"));
        h.runQueue();
        EXPECT_TRUE(h.client.processId().isEmpty());
        EXPECT_TRUE(h.client.queue().isEmpty());
        EXPECT_TRUE(h.shell.commands().last().startsWith("kill 4242 "));
    }
}

TEST(TelnetClient, AMissingFolderOrProgramIsLoggedAndEndsTheRestarts)
{
    const struct {
        const char* name;
        bool folderThere;
        QByteArray startAnswer;  // in place of the job line; empty: the job line
        const char* entry;
    } cases[] = {
        {"no such folder", false, "", "Linux: Directory not found"},
        {"not found", true, "sh: 1: ./start.sh: not found\r\n", "Linux: command not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        if (!c.folderThere)
            h.shell.folders.clear();
        if (!c.startAnswer.isEmpty())
            h.shell.override = [&](const QByteArray& line) -> std::optional<QByteArray> {
                if (line.endsWith("> /dev/null&"))
                    return c.startAnswer + h.shell.prompt;
                return std::nullopt;
            };
        h.client.startRemote(kLaunch);
        ASSERT_TRUE(h.login());
        h.runQueue();
        EXPECT_TRUE(h.log.entries.contains(QLatin1String(c.entry))) << h.logText().toStdString();
        EXPECT_EQ(h.startFailures, 1);
        EXPECT_TRUE(h.client.processId().isEmpty());
        EXPECT_TRUE(h.client.queue().isEmpty());
        EXPECT_FALSE(h.client.startPending());
        if (!c.folderThere) {
            EXPECT_EQ(h.shell.commands(), QByteArrayList{"cd /home/game/srv/"});
        }
    }
}

TEST(TelnetClient, ACommandWithoutAFolderRunsInTheHomeFolderAtOnce)
{
    Host h;
    h.client.startRemote(QStringLiteral("LX:srcds_run -game cstrike"));
    ASSERT_TRUE(h.login());
    h.runQueue();
    EXPECT_EQ(h.shell.commands().first(), QByteArrayList{"cd; ./srcds_run -game cstrike > /dev/null&"}.first());
    EXPECT_EQ(h.client.processId(), QStringLiteral("4242"));
}

TEST(TelnetClient, LoginStepsTimeOutAfterFifteenSeconds)
{
    const struct {
        const char* name;
        testkit::FakeShell::Greeting greeting;
        bool muteAfterPrompt;
        const char* entry;
    } cases[] = {
        {"no login prompt", testkit::FakeShell::Greeting::Silent, false, "Telnet: no login prompt from "},
        {"no password prompt", testkit::FakeShell::Greeting::Login, true, "Telnet: no password prompt from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.shell.greeting = c.greeting;
        h.client.logIn(QString(), QString());
        ASSERT_TRUE(pumpUntil([&] { return h.shell.connected(); }, 5000));
        h.shell.mute = c.muteAfterPrompt;
        h.loginTick();
        h.loginTick(14);
        EXPECT_TRUE(h.client.connected()) << "dropped before 15 seconds";
        // The watchdog's next cycle leaves a connection on its way alone.
        h.client.logIn(QString(), QString());
        EXPECT_EQ(h.shell.connections, 1);
        h.loginTick(2);
        EXPECT_FALSE(h.client.connected());
        EXPECT_EQ(h.client.state(), TelnetClient::NotLoggedIn);
        EXPECT_TRUE(h.logText().contains(QLatin1String(c.entry))) << h.logText().toStdString();
        // The next cycle logs in again.
        h.shell.greeting = testkit::FakeShell::Greeting::Login;
        h.shell.mute = false;
        ASSERT_TRUE(h.login());
        EXPECT_EQ(h.shell.connections, 2);
    }
}

TEST(TelnetClient, ACommandWithoutAnswerDropsTheConnectionAndIsTriedAgainAfterTheNextLogin)
{
    Host h;
    ASSERT_TRUE(h.started());
    h.shell.mute = true;
    h.client.queueCommand(QStringLiteral("CHECK"));
    h.queueTick();
    EXPECT_EQ(h.client.state(), TelnetClient::CheckSent);
    h.queueTick(8);
    EXPECT_EQ(h.client.state(), TelnetClient::CheckSent) << "dropped before 10 seconds";
    h.queueTick(3);
    EXPECT_EQ(h.client.state(), TelnetClient::NotLoggedIn);
    EXPECT_FALSE(h.client.connected());
    EXPECT_EQ(h.client.queue(), QStringList{QStringLiteral("CHECK")});
    EXPECT_TRUE(h.log.entries.contains(QStringLiteral("Linux: no answer to CHECK within 10 seconds, the connection is dropped")));
    EXPECT_EQ(h.client.processId(), QStringLiteral("4242")) << "the process id survives the connection";

    h.shell.mute = false;
    ASSERT_TRUE(h.login());
    h.runQueue();
    EXPECT_TRUE(h.client.queue().isEmpty());
    EXPECT_TRUE(h.shell.commands().last().startsWith("kill -0 4242 "));
    EXPECT_EQ(h.client.processId(), QStringLiteral("4242"));
}

TEST(TelnetClient, AWrongPasswordIsLoggedOnceAndNotTriedInALoop)
{
    Host h;
    h.settings.telnetPassword = QStringLiteral("wrong");
    h.client.logIn(QString(), QString());
    ASSERT_TRUE(h.reach(TelnetClient::LoginPrompt));
    h.loginTick();
    ASSERT_TRUE(h.reach(TelnetClient::PasswordPrompt));
    h.loginTick();
    ASSERT_TRUE(pumpUntil([&] { return !h.client.connected(); }, 5000));
    EXPECT_EQ(h.shell.lines, (QByteArrayList{"gameuser", "wrong"}));
    EXPECT_EQ(h.log.entries.filter(QStringLiteral("refused the login of gameuser")).size(), 1);
    h.client.logIn(QString(), QString());
    ASSERT_TRUE(h.reach(TelnetClient::LoginPrompt));
    h.loginTick();
    h.loginTick();
    ASSERT_TRUE(pumpUntil([&] { return !h.client.connected(); }, 5000));
    EXPECT_EQ(h.log.entries.filter(QStringLiteral("refused the login of gameuser")).size(), 1);
    EXPECT_FALSE(h.logText().contains(QLatin1String("wrong")));
}

TEST(TelnetClient, FullQueueDropsTheNewCommandAndSaysSo)
{
    Host h;
    h.settings.linuxHost.clear();  // no connection: the queue only fills
    for (int i = 0; i < TelnetClient::kQueueSlots; ++i)
        h.client.queueCommand(QStringLiteral("/srv/run %1").arg(i));
    h.client.queueCommand(QStringLiteral("STOP"));
    EXPECT_EQ(h.client.queue().size(), TelnetClient::kQueueSlots);
    EXPECT_TRUE(h.log.entries.contains(QStringLiteral("Linux: command queue full, STOP dropped")));
    h.client.finishCommand();
    EXPECT_EQ(h.client.queue().first(), QStringLiteral("/srv/run 1"));
    EXPECT_EQ(h.client.lastQueuedCommand(), QStringLiteral("/srv/run 50"));
}

TEST(TelnetClient, HostAddressTakesAPortAndABadOneIsLoggedOnce)
{
    Host h;
    h.settings.linuxHost = QStringLiteral("127.0.0.1:") + QString::number(h.shell.port());
    ASSERT_TRUE(h.login());

    Host bad;
    bad.settings.linuxHost = QStringLiteral("127.0.0.1:99999");
    bad.client.logIn(QString(), QString());
    bad.client.logIn(QString(), QString());
    EXPECT_EQ(bad.log.entries, QStringList{QStringLiteral("Telnet: no port number in the Linux host 127.0.0.1:99999")});
    EXPECT_TRUE(bad.client.unreachable());
}

// ---- A host that misbehaves ----

struct Flood {
    const char* name;
    QByteArray piece;  // sent 10 MB over, after the login prompt
    bool isText;
};

class TelnetBadHost : public ::testing::TestWithParam<Flood> {};

TEST_P(TelnetBadHost, FloodsNeitherHangTheLoopNorPassTheBufferBounds)
{
    Host h;
    h.client.logIn(QString(), QString());
    ASSERT_TRUE(h.reach(TelnetClient::LoginPrompt));
    const QByteArray piece = GetParam().piece;
    QByteArray chunk;
    while (chunk.size() < (1 << 20))
        chunk += piece;
    for (int i = 0; i < 10; ++i)
        h.shell.say(chunk);

    // A 100 ms timer stands for the watchdog and the other timers of the supervisor.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    qsizetype largestBuffer = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        largestBuffer = std::max(largestBuffer, h.client.buffer().size());
    });
    beat.start(100);
    ASSERT_TRUE(pumpUntil([&] { return h.shell.unsent() == 0; }, 60000));
    h.shell.hangUp();
    EXPECT_TRUE(pumpUntil([&] { return !h.client.connected(); }, 60000));
    largestBuffer = std::max(largestBuffer, h.client.buffer().size());
    EXPECT_LE(largestBuffer, 30000);
    if (GetParam().isText) {
        EXPECT_GT(largestBuffer, 5000) << "the flood never arrived";
    } else {
        EXPECT_GT(h.shell.raw.size(), 1 << 20) << "the requests were not answered";
    }
    EXPECT_LT(longestGap, 3000) << "the event loop was held for " << longestGap << " ms";
    EXPECT_EQ(h.client.state(), TelnetClient::NotLoggedIn);
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetBadHost,
                         ::testing::Values(Flood{"text", "the host has a lot to say\r\n", true},
                                           Flood{"iac", QByteArray(64, '\xff'), true},
                                           Flood{"optionRequests", QByteArray("\xff\xfd\x05\xff\xfb\x06", 6), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetClient, AHostThatClosesDuringTheLoginIsDroppedAndTriedAgain)
{
    Host h;
    h.shell.greeting = testkit::FakeShell::Greeting::CloseAtLoginPrompt;
    h.client.queueCommand(QStringLiteral("STOP"));
    h.client.logIn(QString(), QString());
    ASSERT_TRUE(pumpUntil([&] { return h.log.entries.filter(QStringLiteral("closed the connection")).size() == 1; }, 5000))
        << h.logText().toStdString();
    EXPECT_FALSE(h.client.connected());
    EXPECT_EQ(h.client.state(), TelnetClient::NotLoggedIn);
    EXPECT_TRUE(h.logText().contains(QLatin1String("closed the connection during the login")));
    // With work queued the client comes back by itself after a pause.
    h.shell.greeting = testkit::FakeShell::Greeting::Login;
    h.loginTick(1);
    EXPECT_EQ(h.shell.connections, 1);
    h.loginTick(TelnetClient::kRetryMs / 1000);
    EXPECT_TRUE(pumpUntil([&] { return h.shell.connections == 2; }, 5000));
}

TEST(TelnetClient, AHostThatKeepsClosingDuringTheLoginIsWrittenOnceAndCountedWhenALoginWorks)
{
    Host h;
    h.shell.greeting = testkit::FakeShell::Greeting::CloseAtLoginPrompt;
    h.client.queueCommand(QStringLiteral("STOP"));
    h.client.logIn(QString(), QString());
    for (int tries = 1; tries <= 3; ++tries) {
        ASSERT_TRUE(pumpUntil([&] { return h.shell.connections == tries && !h.client.connected(); }, 5000))
            << h.logText().toStdString();
        h.loginTick(TelnetClient::kRetryMs / 1000);
    }
    ASSERT_TRUE(pumpUntil([&] { return !h.client.connected(); }, 5000));
    const QString warning = QStringLiteral("Telnet: ") + h.shell.address() + QStringLiteral(" closed the connection during the login");
    EXPECT_EQ(h.log.entries, QStringList{warning});

    h.shell.greeting = testkit::FakeShell::Greeting::Login;
    ASSERT_TRUE(h.login()) << h.logText().toStdString();
    const int closes = h.shell.connections - 1;
    EXPECT_GE(closes, 3);
    EXPECT_EQ(h.log.entries, (QStringList{warning, QStringLiteral("Cleared after %1 times: ").arg(closes) + warning,
                                          QStringLiteral("Telnet: logged in to ") + h.shell.address() + QStringLiteral(" as gameuser")}));
}

TEST(TelnetClient, ALastLoginLineInPiecesIsNoLoginPrompt)
{
    Host h;
    h.shell.splitGreeting = true;
    h.client.logIn(QString(), QString());
    ASSERT_TRUE(h.reach(TelnetClient::LoginPrompt));
    h.loginTick();
    ASSERT_TRUE(h.reach(TelnetClient::PasswordPrompt));
    h.loginTick();
    ASSERT_TRUE(pumpUntil([&] { return h.client.buffer().endsWith("Last login:"); }, 5000)) << h.client.buffer().constData();
    h.loginTick();
    h.loginTick();
    EXPECT_EQ(h.client.state(), TelnetClient::PasswordSent);
    EXPECT_EQ(h.shell.lines, (QByteArrayList{"gameuser", "s3cret pw"})) << "the user name went to the shell";
    h.shell.releaseGreeting();
    EXPECT_TRUE(h.reach(TelnetClient::Idle));
}

TEST(TelnetClient, ARootPromptIsRefusedWithOneEntryAndNothingRuns)
{
    Host h;
    h.shell.prompt = "root@linuxhost:~# ";
    h.client.startRemote(kLaunch);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(h.reach(TelnetClient::LoginPrompt)) << round;
        h.loginTick();
        ASSERT_TRUE(h.reach(TelnetClient::PasswordPrompt)) << round;
        h.loginTick();
        ASSERT_TRUE(pumpUntil([&] { return !h.client.connected(); }, 5000)) << round;
        h.loginTick(TelnetClient::kRetryMs / 1000);  // the queued start tries again
    }
    EXPECT_EQ(h.log.entries.filter(QStringLiteral("log in as an ordinary user")).size(), 1) << h.logText().toStdString();
    EXPECT_TRUE(h.shell.commands().isEmpty());
    EXPECT_TRUE(h.client.processId().isEmpty());
}

TEST(TelnetClient, AConnectThatNeverCompletesIsReportedAsSuch)
{
    // A listener whose backlog is full drops the next SYN: the connect stays on its way.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const quint16 port = ntohs(address.sin_port);
    QTcpSocket filler;
    filler.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(filler.waitForConnected(5000));

    Host h;
    h.settings.linuxHost = QStringLiteral("127.0.0.1:") + QString::number(port);
    h.client.logIn(QString(), QString());
    h.settle();
    h.loginTick(10);
    EXPECT_TRUE(h.client.connected());
    h.loginTick(6);
    const QString entry = QStringLiteral("Telnet: no connection to 127.0.0.1:%1: the connect did not complete within 15 seconds").arg(port);
    EXPECT_EQ(h.log.entries, QStringList{entry});
    EXPECT_FALSE(h.client.connected());
    EXPECT_TRUE(h.client.unreachable());
    ::close(listener);
}
