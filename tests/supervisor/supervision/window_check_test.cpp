// The window scan: error dialogs and their escalation, the server's window, the instance count, the dump.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>

#include "platform/fake/fake_desktop.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

constexpr qint64 kServerPid = 1000;  // the fake launcher's first process
constexpr qint64 kOtherPid = 2040;

TopLevelWindow window(WindowId id, qint64 pid, const QString& title, const QString& className = QStringLiteral("Main"))
{
    TopLevelWindow w;
    w.id = id;
    w.pid = pid;
    w.title = title;
    w.className = className;
    return w;
}

TopLevelWindow dialog(WindowId id, qint64 pid, const QString& title, WindowId parent = 0, qint64 parentPid = 0)
{
    TopLevelWindow w = window(id, pid, title, QStringLiteral("Dialog"));
    w.dialog = true;
    w.parent = parent;
    w.parentPid = parentPid;
    return w;
}

// One supervisor with a running fake server on a fake desktop, its log entries collected.
struct Scan {
    FakeDesktop desktop;
    Instance in;
    QStringList logged;
    qint64 serverPid = kServerPid;

    explicit Scan(const QString& commandLine = QStringLiteral("myserver"),
                  std::shared_ptr<int> tally = std::make_shared<int>(0))
        : in(std::make_shared<MemoryRegistryStore>(), std::move(tally))
    {
        in.desktop = &desktop;
        Supervisor& s = in.load(commandLine);
        QObject::connect(&s.log(), &EventLog::logged, [this](const QString& line) { logged << line.mid(20); });
    }
    Supervisor& s() { return *in.engine; }

    /// One watchdog cycle's view of the scan, at the given error-window level.
    void run(int level = 0)
    {
        desktop.calls.clear();
        logged.clear();
        s().windows().setServerDialogCycles(level);
        s().windows().beginCycle();
        s().windows().scanWindows(serverPid);
    }
    /// Requests as "what id" texts, in order.
    QStringList calls() const
    {
        QStringList texts;
        for (const FakeDesktop::Call& c : desktop.calls)
            texts << QString::fromLatin1(c.what) + QLatin1Char(' ') + QString::number(c.id);
        return texts;
    }
    QByteArray dump() const { return contents(in.path(QStringLiteral("tkdump.txt"))); }
};

// What one cycle at an error-window level does against a dialog that stays up.
struct EscalationStep {
    int level;
    QStringList calls;
    WindowId remembered;
    QStringList log;
};

template <size_t N>
void expectEscalation(Scan& scan, const EscalationStep (&steps)[N])
{
    for (const EscalationStep& step : steps) {
        SCOPED_TRACE(step.level);
        scan.run(step.level);
        EXPECT_TRUE(scan.s().windows().serverDialogSeen());
        EXPECT_EQ(scan.calls(), step.calls);
        EXPECT_EQ(scan.s().windows().dialogToClose(), step.remembered);
        EXPECT_EQ(scan.logged, step.log);
    }
}

}  // namespace

TEST(WindowScan, ActsOnEachKindOfDialog)
{
    const struct {
        const char* title;
        qint64 owner;
        const char* launch;
        bool remembered;
        bool quit;
        bool flag;
        const char* code;  // first log entry, "" for none
    } cases[] = {
        {"srcds.exe", kServerPid, "srcds_run -game tf", false, true, true, "CD004"},
        {"Engine Error", kOtherPid, "srcds_run -game tf", false, true, true, "CD004.1"},
        {"srcds.exe", kServerPid, "myserver", false, false, false, ""},
        {"SRCDS", kOtherPid, "myserver", true, false, false, "CD010"},
        {"WIN_COMPUTER_CHANGE_TITLE- now", kOtherPid, "myserver", true, false, false, "CD001"},
        {"Error", kOtherPid, "myserver", true, false, false, "CD002"},
        {"error in module x", kOtherPid, "myserver", true, false, false, "CD002"},
        {"error: x", kOtherPid, "myserver", false, false, false, ""},  // the colon is part of the word
        {"Errors", kOtherPid, "myserver", false, false, false, ""},
        {"Halo", kOtherPid, "haloded.exe -port 2302", true, false, false, "CD010"},
        {"Halo", kOtherPid, "myserver", false, false, false, ""},
        {"FATAL error", kServerPid, "myserver", true, true, false, "CD003"},
        {"FATAL error", kOtherPid, "myserver", false, false, false, ""},
        {"Zelt", kOtherPid, "myserver", true, true, false, "CD005"},
        {"/srv/hl/zelt - Application Error", kOtherPid, "myserver", true, true, false, "CD005"},
        {"zelt.exe - Application Error", kOtherPid, "myserver", false, true, true, "CD006"},
        {"C:\\srv\\zelt.exe - Application Error", kServerPid, "myserver", false, true, true, "CD006"},
        {"Microsoft Visual C++ Runtime Library", kServerPid, "myserver", true, true, false, "CD008"},
        {"Microsoft Visual C++ Runtime Library", kOtherPid, "myserver", false, false, false, ""},
        {"Critical", kServerPid, "myserver", true, true, false, "CD009"},
        {"Critical", kOtherPid, "myserver", false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.launch + " / " + std::to_string(c.owner));
        Scan scan{QString::fromLatin1(c.launch)};
        scan.desktop.list = {dialog(7, c.owner, QString::fromLatin1(c.title))};
        scan.run();
        EXPECT_EQ(scan.s().windows().dialogToClose(), c.remembered ? 7u : 0u);
        EXPECT_EQ(scan.desktop.callsOf("quit"), c.quit ? std::vector<WindowId>{7} : std::vector<WindowId>{});
        // Another program's box escalates on its own level, never on the server's.
        const bool own = c.owner == kServerPid;
        EXPECT_EQ(scan.s().windows().serverDialogSeen(), c.flag && own);
        EXPECT_EQ(scan.s().windows().foreignDialogSeen(), c.flag && !own);
        EXPECT_EQ(scan.logged.value(0), QString::fromLatin1(c.code));
    }
}

TEST(WindowScan, IgnoresErrorTitlesOfWindowsThatAreNoDialogs)
{
    Scan scan{QStringLiteral("srcds_run -game tf")};
    for (const char* title : {"Error", "srcds.exe", "zelt.exe - Application Error", "Zelt", "FATAL"})
        scan.desktop.list.push_back(window(7, kOtherPid, QString::fromLatin1(title)));
    scan.run();
    EXPECT_EQ(scan.s().windows().dialogToClose(), 0u);
    EXPECT_FALSE(scan.s().windows().serverDialogSeen());
    EXPECT_TRUE(scan.desktop.calls.empty());
    EXPECT_TRUE(scan.logged.isEmpty());
}

TEST(WindowScan, EscalatesAgainstAPersistentZeltErrorDialog)
{
    Scan scan;
    scan.desktop.list = {dialog(7, kServerPid, QStringLiteral("zelt.exe - Application Error"), 3, 4100)};
    const EscalationStep levels[] = {
        {0, {"quit 7"}, 0, {"CD006", "R 1P 1000T 1000MW 1000MT 1000PRTP 4100PRTT 4100"}},
        {1, {}, 7, {}},
        {2, {"destroy 7"}, 0, {}},
        {3, {}, 0, {}},
        {200, {}, 0, {}},
    };
    expectEscalation(scan, levels);
}

TEST(WindowScan, EscalatesAgainstAPersistentSrcdsDialogUpToItsParent)
{
    Scan scan{QStringLiteral("srcds_run -game tf")};
    scan.desktop.list = {dialog(7, kServerPid, QStringLiteral("ENGINE Error"), 3, kServerPid)};
    const EscalationStep levels[] = {
        {0, {"quit 7"}, 0, {"CD004.1", "R 1P 1000T 1000MW 1000MT 1000PRTP 1000PRTT 1000"}},
        {1, {"quit 7"}, 7, {}},
        {2, {"quit 7", "destroy 7"}, 0, {}},
        {3, {"quit 7"}, 0, {}},
        {4, {"quit 7", "kill 3"}, 0, {}},
        {5, {"quit 7"}, 0, {}},
    };
    expectEscalation(scan, levels);
}

TEST(WindowScan, DiagnosticLineShowsAFailedQuitAndForeignOwners)
{
    // A desktop that cannot post: the line says so, and names the dialog's own process.
    struct RefusingDesktop : FakeDesktop {
        bool quitWindow(WindowId id) override { FakeDesktop::quitWindow(id); return false; }
    };
    RefusingDesktop desktop;
    Instance in;
    in.desktop = &desktop;
    Supervisor& s = in.load(QStringLiteral("srcds_run -game tf"));
    desktop.list = {dialog(7, kOtherPid, QStringLiteral("srcds.exe"))};
    s.windows().scanWindows(s.lifecycle().pid());
    const QStringList log = in.logTexts();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("CD004"));
    EXPECT_EQ(log.last(), QStringLiteral("R 0P 2040T 2040MW 1000MT 1000PRTP 0PRTT 0"));
}

TEST(WindowScan, RemembersTheServersLastTitledWindowByItsProgramName)
{
    const struct { const char* title; const char* remembered; } cases[] = {
        {"C:\\srv\\zelt.exe - Application Error", "zelt.exe"},
        {"/srv/hl/zelt - Application Error", "zelt"},
        {"relative/bin/zelt", "zelt"},
        {"C:\\", "C:\\"},              // too short to be a path
        {"C:\\a", "a"},
        {"ab:\\c\\d", "ab:\\c\\d"},    // not a drive
        {"Quake3 Arena", "Quake3"},
        {"myserver", "myserver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Scan scan;
        scan.desktop.list = {window(9, kServerPid, QString::fromLatin1(c.title))};
        scan.run();
        EXPECT_EQ(scan.s().windows().serverWindow(), 9u);
        EXPECT_EQ(scan.s().windows().serverWindowTitle(), QString::fromLatin1(c.remembered));
    }

    Scan scan;
    scan.desktop.list = {
        window(8, kServerPid, QStringLiteral("first")),
        window(9, kOtherPid, QStringLiteral("someone else")),
        window(10, kServerPid, QString()),
        window(11, kServerPid, QStringLiteral(" leading blank")),  // no program name left
        window(12, kServerPid, QStringLiteral("main window")),
        window(13, kServerPid, QString()),
    };
    scan.run();
    EXPECT_EQ(scan.s().windows().serverWindow(), 12u);
    EXPECT_EQ(scan.s().windows().serverWindowTitle(), QStringLiteral("main"));

    // Kept while the server shows no titled window.
    scan.desktop.list = {window(9, kOtherPid, QStringLiteral("someone else"))};
    scan.run();
    EXPECT_EQ(scan.s().windows().serverWindow(), 12u);
    EXPECT_EQ(scan.s().windows().serverWindowTitle(), QStringLiteral("main"));
}

TEST(WindowScan, NoWindowOwnedByPidZeroIsTakenForTheServer)
{
    Scan scan;
    scan.serverPid = 0;
    scan.desktop.list = {window(9, 0, QStringLiteral("unknown owner")), dialog(7, 0, QStringLiteral("FATAL"))};
    scan.run();
    EXPECT_EQ(scan.s().windows().serverWindow(), 0u);
    EXPECT_EQ(scan.s().windows().dialogToClose(), 0u);
}

TEST(WindowScan, DummyWindowBringsTheServerForwardAndPressesN)
{
    Scan scan;
    scan.desktop.list = {window(9, kOtherPid, QStringLiteral("prompt"), QStringLiteral("dummy")),
                         window(10, kServerPid, QStringLiteral("myserver"))};
    scan.run();
    ASSERT_EQ(scan.desktop.calls.size(), 3u);
    EXPECT_EQ(scan.calls(), (QStringList{"show 10", "activate 10", "key 10"}));
    EXPECT_EQ(scan.desktop.calls[0].detail, static_cast<int>(ShowMode::Normal));
    EXPECT_EQ(scan.desktop.calls[2].detail, 'N');

    // Without a window of the server there is nothing to press the key in.
    scan.desktop.list = {window(9, kOtherPid, QStringLiteral("prompt"), QStringLiteral("Dummy"))};
    scan.run();
    EXPECT_TRUE(scan.desktop.calls.empty());
}

TEST(WindowScan, QuakeDialogNamedLikeTheServerWindowIsClosed)
{
    const struct { const char* serverTitle; const char* dialogTitle; bool closed; } cases[] = {
        {"Quake 3 Console", "Quake3 Error", true},
        {"QUAKE console", "quake3", true},
        {"Quake 3 Console", "Quake", true},
        {"Quake3 Console", "Quake3 Error", false},  // the server window keeps its own name
        {"myserver", "Quake3 Error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serverTitle) + " / " + c.dialogTitle);
        Scan scan;
        scan.desktop.list = {window(10, kServerPid, QString::fromLatin1(c.serverTitle)),
                             dialog(7, kOtherPid, QString::fromLatin1(c.dialogTitle))};
        scan.run();
        EXPECT_EQ(scan.s().windows().dialogToClose(), c.closed ? 7u : 0u);
        EXPECT_EQ(scan.calls(), c.closed ? QStringList{"quit 7"} : QStringList{});
        EXPECT_EQ(scan.logged, c.closed ? QStringList{"CD011"} : QStringList{});
    }
}

TEST(WindowScan, InfantryGameServerDialogIsClosed)
{
    // The crash box comes from the system's error reporter, not from the server.
    const struct { const char* serverTitle; const char* dialogTitle; qint64 owner; bool closed; } cases[] = {
        {"Infantry Zone Server", "GSERVER.EXE", kOtherPid, true},
        {"Infantry", "gserver.exe - Application Error", kOtherPid, true},
        {"infantry", "GSERVER.EXE", kOtherPid, false},  // the server window's name must match exactly
        {"myserver", "GSERVER.EXE", kOtherPid, false},
        {"Infantry", "GSERVER.EXE", kServerPid, false},  // the server's own box becomes its window first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serverTitle) + " / " + c.dialogTitle + " / " + std::to_string(c.owner));
        Scan scan;
        scan.desktop.list = {window(10, kServerPid, QString::fromLatin1(c.serverTitle)),
                             dialog(7, c.owner, QString::fromLatin1(c.dialogTitle))};
        scan.run();
        EXPECT_EQ(scan.s().windows().dialogToClose(), c.closed ? 7u : 0u);
        EXPECT_EQ(scan.logged, c.closed ? QStringList{"CD012"} : QStringList{});
    }
}

TEST(WindowScan, CountsTheRunningSupervisors)
{
    const auto tally = std::make_shared<int>(0);
    Scan first{QStringLiteral("myserver"), tally};
    Instance second(std::make_shared<MemoryRegistryStore>(), tally);
    second.load(QStringLiteral("myserver"));
    Instance third(std::make_shared<MemoryRegistryStore>(), tally);
    third.load(QStringLiteral("myserver"));
    first.run();
    EXPECT_EQ(first.s().windows().instanceCount(), 3);
}

TEST(WindowScan, SurvivesHugeTitlesAndClassNames)
{
    Scan scan{QStringLiteral("/DUMP myserver")};
    const QString huge(10000, QLatin1Char('x'));
    scan.desktop.list = {dialog(7, kServerPid, huge + QStringLiteral(" Error")),
                         window(8, kOtherPid, huge, huge)};
    scan.run();
    EXPECT_EQ(scan.s().windows().serverWindowTitle(), QString(260, QLatin1Char('x')));
    const QList<QByteArray> lines = scan.dump().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and what follows the last line end
    EXPECT_TRUE(lines[1].contains("=" + QByteArray(260, 'x') + "=\r"));
    EXPECT_FALSE(lines[1].contains(QByteArray(261, 'x')));
}

TEST(ProcessDump, DumpModeWritesOneLinePerWindowInPrintZones)
{
    Scan scan{QStringLiteral("/DUMP myserver")};
    ASSERT_TRUE(scan.s().windows().dumpsEveryScan());
    scan.in.clock.set(QDateTime(QDate(2026, 12, 24), QTime(12, 34, 56, 530)));
    scan.desktop.list = {window(10, kServerPid, QStringLiteral("myserver"), QStringLiteral("Zelt")),
                         window(11, kOtherPid, QStringLiteral("xterm"), QStringLiteral("XTerm")),
                         window(12, kOtherPid, QString(), QStringLiteral("Helper"))};
    scan.run();
    // The server's line ends its title field exactly on a zone boundary (42): a whole zone follows.
    EXPECT_EQ(scan.dump(),
              "45296.53Monitoring ->-myserver<->myserver-               1000          1000         * 1000= 1000  =Zelt=\r\n"
              "45296.53-myserver<->xterm-   1000          2040         * 2040= 1000  =XTerm=\r\n"
              "45296.53-myserver<->-        1000          2040         * 2040= 1000  =Helper=\r\n");

    // Every scan appends again, and a whole second prints without a fraction.
    scan.in.clock.set(QDateTime(QDate(2026, 12, 24), QTime(0, 0, 7)));
    scan.desktop.list = {window(11, kOtherPid, QStringLiteral("xterm"), QStringLiteral("XTerm"))};
    scan.run();
    EXPECT_TRUE(scan.dump().endsWith("\r\n7-myserver<->xterm-          1000          2040         * 2040= 1000  =XTerm=\r\n"));
}

TEST(ProcessDump, SecondsSinceMidnightAsASingle)
{
    const struct { QTime time; const char* text; } cases[] = {
        {QTime(0, 0, 0), "0"},
        {QTime(0, 0, 0, 500), "0.5"},
        {QTime(12, 34, 56, 530), "45296.53"},
        {QTime(12, 34, 56, 537), "45296.54"},  // seven significant digits
        {QTime(1, 0, 0, 100), "3600.1"},
        {QTime(23, 59, 59, 999), "86400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Scan scan;
        scan.s().windows().dumpEveryScan();
        scan.in.clock.set(QDateTime(QDate(2026, 12, 24), c.time));
        scan.desktop.list = {window(11, kOtherPid, QStringLiteral("x"))};
        scan.run();
        EXPECT_TRUE(scan.dump().startsWith(QByteArray(c.text) + "-")) << scan.dump().constData();
    }
}

TEST(ProcessDump, MenuRequestDumpsOneCycleThenReportsComplete)
{
    Scan scan;
    // An existing dump file is found whatever its case, and appended to.
    scan.in.writeFileIn(QStringLiteral("TKDUMP.TXT"), "old\r\n");
    scan.desktop.list = {window(11, kOtherPid, QStringLiteral("xterm"), QStringLiteral("XTerm"))};

    scan.s().windows().requestDumpFromMenu();
    EXPECT_TRUE(scan.s().windows().dumpRequested());
    const QString date = QLocale::system().toString(scan.in.clock.now().date(), QLocale::ShortFormat);
    const QByteArray header = "old\r\ndump selected: " + date.toUtf8() + "\r\n";
    EXPECT_EQ(contents(scan.in.path(QStringLiteral("TKDUMP.TXT"))), header);

    scan.run();
    scan.s().windows().writeDumpSummary(259, 258);
    const QByteArray written = contents(scan.in.path(QStringLiteral("TKDUMP.TXT")));
    ASSERT_TRUE(written.startsWith(header));
    const QList<QByteArray> lines = written.mid(header.size()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("=XTerm=\r"));
    EXPECT_EQ(lines[1], " 1370 *  1369\r");
    EXPECT_FALSE(QFile::exists(scan.in.path(QStringLiteral("tkdump.txt"))));

    ASSERT_EQ(scan.in.prompter.questions.size(), 1u);
    const ScriptedPrompter::Question& q = scan.in.prompter.questions[0];
    EXPECT_EQ(q.title, QStringLiteral("Notice"));
    EXPECT_EQ(q.text, QStringLiteral("Dump to ") + scan.in.folder.path() + QStringLiteral("/tkdump.txt complete"));
    EXPECT_EQ(q.buttons, PromptButtons::Ok);
    EXPECT_EQ(q.icon, PromptIcon::Exclamation);
    EXPECT_FALSE(scan.s().windows().dumpRequested());

    // The request is done: later cycles write nothing.
    scan.run();
    scan.s().windows().writeDumpSummary(scan.s().watchdog().lastExitCode(), scan.s().watchdog().lastWaitResult());
    EXPECT_EQ(contents(scan.in.path(QStringLiteral("TKDUMP.TXT"))), written);
    EXPECT_EQ(scan.in.prompter.questions.size(), 1u);
}

TEST(ProcessDump, WebRequestWritesTheSummaryWithoutABox)
{
    Scan scan;
    scan.desktop.list = {window(11, kOtherPid, QStringLiteral("xterm"))};
    scan.s().windows().requestDumpFromWeb();
    scan.run();
    scan.s().windows().writeDumpSummary(0, -1200);  // a negative number has no room for a blank
    EXPECT_TRUE(scan.dump().endsWith("\r\n 1111 * -89\r\n"));
    EXPECT_TRUE(scan.in.prompter.questions.empty());
    EXPECT_FALSE(scan.s().windows().dumpRequested());
}

TEST(ProcessDump, NoSummaryWithoutARequest)
{
    Scan scan{QStringLiteral("/DUMP myserver")};
    scan.desktop.list = {window(11, kOtherPid, QStringLiteral("xterm"))};
    scan.run();
    const QByteArray lines = scan.dump();
    scan.s().windows().writeDumpSummary(scan.s().watchdog().lastExitCode(), scan.s().watchdog().lastWaitResult());
    EXPECT_EQ(scan.dump(), lines);
    EXPECT_TRUE(scan.in.prompter.questions.empty());
}

TEST(ProcessDump, UnwritableDumpFileIsReportedOncePerScanAndTheScanGoesOn)
{
    Scan scan{QStringLiteral("/DUMP myserver")};
    ASSERT_TRUE(QDir(scan.in.folder.path()).mkdir(QStringLiteral("tkdump.txt")));
    scan.desktop.list = {window(11, kOtherPid, QStringLiteral("xterm")),
                         window(10, kServerPid, QStringLiteral("myserver")),
                         dialog(7, kOtherPid, QStringLiteral("Zelt"))};
    scan.run();
    EXPECT_EQ(scan.in.prompter.errorBoxes.size(), 1);
    EXPECT_EQ(scan.logged.value(0), QStringLiteral("Cannot write ") + scan.in.path(QStringLiteral("tkdump.txt")) + QStringLiteral(": a folder"));
    EXPECT_EQ(scan.s().windows().serverWindow(), 10u);
    EXPECT_EQ(scan.s().windows().dialogToClose(), 7u);
    EXPECT_EQ(scan.logged.value(1), QStringLiteral("CD005"));

    scan.run();
    EXPECT_EQ(scan.in.prompter.errorBoxes.size(), 2);
}

TEST(WindowScanMode, HiddenModeReachesTheServersWindowOnce)
{
    Instance in;
    FakeDesktop desktop;
    desktop.list = {{9, 1000, QStringLiteral("myserver"), QStringLiteral("myserver"), false, 0, 0}};
    in.desktop = &desktop;
    QStringList lines{"0", "2", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "",
                      "0", "0", "0", "1", "1", "0", "0", "5", "0", "1", "", "", "0"};
    in.writeSettings(lines);
    Supervisor& s = in.load(QStringLiteral("myserver"));
    s.windows().scanWindows(s.lifecycle().pid());
    s.windows().scanWindows(s.lifecycle().pid());
    ASSERT_EQ(desktop.callsOf("show").size(), 1u);
    EXPECT_EQ(desktop.calls.back().detail, static_cast<int>(ShowMode::Hidden));
}

TEST(WindowScanTree, TheProcessTableIsReadOnlyForWindowsThatMayBeTheServersAndOncePerScan)
{
    Scan scan;
    Supervisor& s = scan.s();
    ServerProcess* server = s.lifecycle().server();
    ASSERT_NE(server, nullptr);
    FakeProcessState& state = *scan.in.fakeProcesses.processes.back();
    ASSERT_EQ(state.pid, server->pid());
    const qint64 own = scan.in.self.pid();
    const qint64 child = kServerPid + 7;
    state.descendants = {child};
    const auto scanWith = [&](std::vector<TopLevelWindow> windows) {
        scan.desktop.list = std::move(windows);
        state.treeReads = 0;
        s.windows().scanForCycle(server->pid(), server);
        return state.treeReads;
    };
    // The supervisor's own window and tray, and the server's own window: nothing to read.
    EXPECT_EQ(scanWith({window(1, own, QStringLiteral("Tallowick")), window(2, own, QStringLiteral("tray")),
                        window(3, server->pid(), QStringLiteral("myserver"))}),
              0);
    // Windows of other processes may be of the server's tree: one read serves them all.
    EXPECT_EQ(scanWith({window(1, own, QStringLiteral("Tallowick")), window(4, kOtherPid, QStringLiteral("editor")),
                        dialog(5, child, QStringLiteral("FATAL error"))}),
              1);
    EXPECT_EQ(s.windows().dialogToClose(), 5u) << "the child's box is the server's";
}
