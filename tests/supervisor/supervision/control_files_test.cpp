// Control files, the server PID file, disable mode and the exit dialog, one check at a time.
#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/text/folder_names.h"
#include "common/text/name_index.h"
#include "common/text/text_files.h"
#include "platform/linux/inotify_folder_watch.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "tests/file_rights.h"
#include "tests/supervisor/supervision/instance_fixture.h"

namespace {

// An instance whose every log entry after start-up is kept (the recent lines hold only eleven).
struct Checked : Instance {
    QStringList entries;

    Supervisor& start(const QString& commandLine = QString())
    {
        Supervisor& s = load(commandLine);
        QObject::connect(&s.log(), &EventLog::logged, [this](const QString& line) { entries << line.mid(20); });
        return s;
    }
    void drop(const QString& name) { writeFileIn(name, QByteArray()); }
    bool has(const QString& name) const { return fileExistsNoCase(folder.path(), name); }
    QByteArray serverPidFile() const { return contents(path(QStringLiteral("PROCESS.PID"))); }
    /// Entries logged since the last call.
    QStringList fresh()
    {
        const QStringList out = entries.mid(m_seen);
        m_seen = entries.size();
        return out;
    }

private:
    qsizetype m_seen = 0;
};

const QString kEntering = QStringLiteral("Entering disabled mode - templatedisabled.html will be used");
const QString kExiting = QStringLiteral("Exiting disabled mode (returning to normal)");
// Every stop says how long it may wait for the server.
const QString kStopping = QStringLiteral("Stopping myserver: up to 5 s for it to exit");
const QString kStopped = QStringLiteral("Closed program ");
const QString kStarted = QStringLiteral("Started myserver");

}  // namespace

TEST(ControlFiles, StopWhileStoppedIsLoggedAndDeletedOnly)
{
    Checked in;
    Supervisor& s = in.start();
    in.drop(QStringLiteral("stop.cmd"));
    const QString label = s.state().statusText();
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), QStringList{QStringLiteral("stop.cmd detected.")});
    EXPECT_FALSE(in.has(QStringLiteral("stop.cmd")));
    EXPECT_FALSE(s.pacer().restartsHeld());
    EXPECT_EQ(s.state().statusText(), label);
    EXPECT_TRUE(in.fakeProcesses.starts.empty());
}

TEST(ControlFiles, StopAndStartTogetherRestartInOneCheck)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    FakeProcessState* first = in.fakeProcesses.last();
    in.drop(QStringLiteral("start.cmd"));
    in.drop(QStringLiteral("stop.cmd"));
    s.controlFiles().checkControlFiles();

    EXPECT_EQ(in.fresh(), (QStringList{QStringLiteral("stop.cmd detected."), kStopping, kStopped,
                                       QStringLiteral("start.cmd detected."), kStarted}));
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_EQ(first->kills, 1);
    EXPECT_TRUE(in.fakeProcesses.last()->alive);
    EXPECT_FALSE(s.state().menuStartEnabled());
    EXPECT_FALSE(s.pacer().restartsHeld());
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_FALSE(in.has(QStringLiteral("stop.cmd")));
    EXPECT_FALSE(in.has(QStringLiteral("start.cmd")));
}

TEST(ControlFiles, NamesMatchInAnyCaseAndEverySpellingGoes)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    QSignalSpy shown(&s.desktop(), &DesktopLink::showWindowWanted);
    for (const char* name : {"STOP.CMD", "Stop.Cmd", "SHOW.CMD"})
        in.drop(QString::fromLatin1(name));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{QStringLiteral("stop.cmd detected."), kStopping, kStopped}));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(QDir(in.folder.path()).entryList(QDir::Files).filter(QStringLiteral(".cmd"), Qt::CaseInsensitive).isEmpty());

    in.drop(QStringLiteral("START.CMD"));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{QStringLiteral("start.cmd detected."), kStarted}));
    EXPECT_FALSE(in.has(QStringLiteral("start.cmd")));
}

TEST(ControlFiles, ShutdownFileEndsTheEngine)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    QSignalSpy ended(&s, &Supervisor::programEnded);
    in.drop(QStringLiteral("SHUTDOWN.CMD"));
    in.drop(QStringLiteral("shutdown.cmd"));
    // Handled after shutdown.cmd, so never reached.
    in.drop(QStringLiteral("disable.cmd"));
    s.controlFiles().checkControlFiles();

    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("Tallowick.PID"))));
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
    EXPECT_EQ(in.serverPidFile(), "0\r\n");
    EXPECT_EQ(s.controlFiles().disabled(), false);
    const QStringList log = in.fresh();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("Shutting down (shutdown.cmd)"));
    EXPECT_EQ(log.at(log.size() - 2), QStringLiteral("Closed Tallowick"));
    EXPECT_EQ(log.last(), QStringLiteral("Shutting down winsock"));
    EXPECT_FALSE(log.contains(kEntering));
    EXPECT_FALSE(in.has(QStringLiteral("shutdown.cmd")));  // both spellings
    EXPECT_TRUE(in.prompter.errorBoxes.empty());
}

// A folder named like a control file is no control file: it would act at every check (and a
// folder named shutdown.cmd would end every new instance). The log says once that it is there.
TEST(ControlFiles, FoldersNamedLikeControlFilesAreInTheWay)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    QSignalSpy shown(&s.desktop(), &DesktopLink::showWindowWanted);
    QDir dir(in.folder.path());
    for (const char* name : {"show.cmd", "STOP.cmd", "start.cmd", "shutdown.cmd", "disable.cmd"})
        ASSERT_TRUE(dir.mkdir(QString::fromLatin1(name)));
    auto inTheWay = [](const char* name) {
        return QStringLiteral("A folder named ") + QString::fromLatin1(name) + QStringLiteral(" is in the way: it is no control file");
    };

    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{inTheWay("show.cmd"), inTheWay("STOP.cmd"), inTheWay("start.cmd"),
                                       inTheWay("shutdown.cmd"), inTheWay("disable.cmd")}));
    s.controlFiles().checkControlFiles();
    EXPECT_TRUE(in.fresh().isEmpty());
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(s.controlFiles().disabled(), false);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_EQ(in.fakeProcesses.last()->kills, 0);

    // Once gone, a new one is announced again; a file beside a folder still acts.
    ASSERT_TRUE(dir.rmdir(QStringLiteral("STOP.cmd")));
    s.controlFiles().checkControlFiles();
    EXPECT_TRUE(in.fresh().isEmpty());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("stop.cmd")));
    in.drop(QStringLiteral("Stop.Cmd"));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{inTheWay("stop.cmd"), QStringLiteral("stop.cmd detected."), kStopping, kStopped}));
    EXPECT_TRUE(QFileInfo(in.path(QStringLiteral("stop.cmd"))).isDir());
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("Stop.Cmd"))));
}

TEST(ControlFiles, UndeletableFilesActAtEveryCheckAndAreAnnouncedOnce)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root deletes files in a read-only folder";
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    QSignalSpy shown(&s.desktop(), &DesktopLink::showWindowWanted);
    for (const char* name : {"show.cmd", "stop.cmd", "start.cmd"})
        in.drop(QString::fromLatin1(name));
    const QByteArray folder = QFile::encodeName(in.folder.path());
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);

    // The PID files the read-only folder holds back are said once, apart (process_files_test).
    const auto controlEntries = [&in] {
        QStringList entries = in.fresh();
        entries.removeIf([](const QString& e) { return e.startsWith(QLatin1String("Cannot write ")); });
        return entries;
    };
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(controlEntries(), (QStringList{QStringLiteral("Cannot delete ") + in.path(QStringLiteral("show.cmd")) + QStringLiteral(": Permission denied"),
                                       QStringLiteral("stop.cmd detected."), kStopping, kStopped,
                                       QStringLiteral("Cannot delete stop.cmd"), QStringLiteral("start.cmd detected."),
                                       kStarted, QStringLiteral("Cannot delete start.cmd")}));

    // The guards let both act again; the log has already said why.
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(controlEntries(), (QStringList{QStringLiteral("stop.cmd detected."), kStopping, kStopped,
                                       QStringLiteral("start.cmd detected."), kStarted}));
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(in.prompter.errorBoxes.size(), 1);
    EXPECT_EQ(in.fakeProcesses.starts.size(), 3u);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
}

TEST(ControlFiles, CheckThatRunsEventsStartsNoSecondCheck)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    in.drop(QStringLiteral("stop.cmd"));
    // The stop waits for the server to go; the timer fires again meanwhile.
    in.fakeProcesses.last()->duringWait = [&s](FakeProcessState&) { s.controlFiles().checkControlFiles(); };
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{QStringLiteral("stop.cmd detected."), kStopping, kStopped}));
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
}

TEST(ControlFiles, CloseDuringTheStopEndsTheCheck)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    in.drop(QStringLiteral("stop.cmd"));
    in.drop(QStringLiteral("start.cmd"));
    // A stop signal arrives while the stop waits for the server.
    in.fakeProcesses.last()->duringWait = [&s](FakeProcessState&) { s.shutDown(); };
    s.controlFiles().checkControlFiles();
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);
    EXPECT_FALSE(in.has(QStringLiteral("stop.cmd")));
    EXPECT_TRUE(in.has(QStringLiteral("start.cmd")));
}

TEST(ControlFiles, FolderIsListedOnceAndFollowedThroughItsChanges)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const int before = nameIndexListings();
    FolderListing listing;
    listing.refresh(folder);
    EXPECT_FALSE(listing.contains(QStringLiteral("stop.cmd")));
    EXPECT_EQ(nameIndexListings(), before + 1);

    // Each change is seen at the next check, in whatever case the name comes, without listing
    // the folder again.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/STOP.cmd"), QByteArray()).ok());
    listing.refresh(folder);
    EXPECT_TRUE(listing.contains(QStringLiteral("stop.cmd")));
    ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("/STOP.cmd")).constData(),
                       QFile::encodeName(folder + QStringLiteral("/Stop.Cmd")).constData()), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder + QStringLiteral("/SHOW.CMD")).constData(), 0755), 0);
    listing.refresh(folder);
    EXPECT_TRUE(listing.contains(QStringLiteral("stop.cmd")));
    EXPECT_FALSE(listing.contains(QStringLiteral("show.cmd")));
    EXPECT_EQ(listing.folderNamed(QStringLiteral("show.cmd")), QStringLiteral("SHOW.CMD"));
    EXPECT_EQ(findFile(folder, QStringLiteral("stop.cmd")), folder + QStringLiteral("/Stop.Cmd"));
    ASSERT_EQ(::unlink(QFile::encodeName(folder + QStringLiteral("/Stop.Cmd")).constData()), 0);
    listing.refresh(folder);
    EXPECT_FALSE(listing.contains(QStringLiteral("stop.cmd")));
    const int settled = nameIndexListings();
    for (int i = 0; i < 3; ++i) {
        listing.refresh(folder);
        EXPECT_FALSE(listing.contains(QStringLiteral("start.cmd")));
    }
    EXPECT_EQ(nameIndexListings(), settled);

    QTemporaryDir other;
    listing.refresh(other.path());
    EXPECT_FALSE(listing.contains(QStringLiteral("stop.cmd")));
    EXPECT_FALSE(listing.contains(QStringLiteral("show.cmd")));
    EXPECT_EQ(nameIndexListings(), settled + 1);
}

TEST(DisableMode, WhileRunningStopsAndRemovalStartsAgain)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    in.drop(QStringLiteral("Disable.cmd"));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{kEntering, kStopping, kStopped}));
    EXPECT_EQ(s.controlFiles().disabled(), true);
    EXPECT_EQ(s.controlFiles().disableMenuCaption(), QStringLiteral("Enable (Normal)"));
    EXPECT_EQ(s.controlFiles().trayRunningPicture(), QStringLiteral("TrayDisabledRunning"));
    EXPECT_EQ(s.controlFiles().trayStoppedPicture(), QStringLiteral("TrayDisabledStopped"));
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);
    EXPECT_TRUE(s.pacer().restartsHeld());
    EXPECT_FALSE(s.watchdog().timer().isActive());
    EXPECT_EQ(in.serverPidFile(), "0\r\n");
    EXPECT_TRUE(in.has(QStringLiteral("disable.cmd")));

    // Staying disabled: nothing is logged and nothing starts the server.
    s.controlFiles().checkControlFiles();
    EXPECT_TRUE(in.fresh().isEmpty());
    EXPECT_EQ(in.fakeProcesses.starts.size(), 1u);

    ASSERT_TRUE(QFile::remove(in.path(QStringLiteral("Disable.cmd"))));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{kExiting, kStarted}));
    EXPECT_EQ(s.controlFiles().disabled(), false);
    EXPECT_EQ(s.controlFiles().disableMenuCaption(), QStringLiteral("Disable (lockout)"));
    EXPECT_EQ(s.controlFiles().trayRunningPicture(), QStringLiteral("TrayRunning"));
    EXPECT_EQ(s.controlFiles().trayStoppedPicture(), QStringLiteral("TrayStopped"));
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
    EXPECT_FALSE(s.pacer().restartsHeld());
    EXPECT_TRUE(s.watchdog().timer().isActive());
    EXPECT_EQ(in.serverPidFile(), "1001\r\n");
}

TEST(DisableMode, WhileStoppedStopsNothingAndRemovalStarts)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    s.lifecycle().requestStop();
    in.fresh();
    in.drop(QStringLiteral("disable.cmd"));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), QStringList{kEntering});
    EXPECT_EQ(s.controlFiles().disabled(), true);
    EXPECT_EQ(in.fakeProcesses.last()->kills, 1);

    // A start from start.cmd still works while disabled; the next check leaves it running.
    in.drop(QStringLiteral("start.cmd"));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), (QStringList{QStringLiteral("start.cmd detected."), kStarted}));
    EXPECT_EQ(s.controlFiles().disabled(), true);
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fakeProcesses.last()->kills, 0);

    // Leaving with a server already running starts no second one.
    ASSERT_TRUE(QFile::remove(in.path(QStringLiteral("disable.cmd"))));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(in.fresh(), QStringList{kExiting});
    EXPECT_EQ(in.fakeProcesses.starts.size(), 2u);
}

TEST(DisableMode, MenuEntryTogglesTheFile)
{
    Checked in;
    Supervisor& s = in.start();
    s.controlFiles().toggleDisableFile();
    EXPECT_EQ(contents(in.path(QStringLiteral("disable.cmd"))), QByteArray());
    EXPECT_TRUE(in.has(QStringLiteral("disable.cmd")));
    // The mode follows at the next check, not at the click.
    EXPECT_EQ(s.controlFiles().disabled(), false);
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(s.controlFiles().disabled(), true);

    // Disabled by a file in another spelling: the click takes that one away.
    ASSERT_TRUE(QFile::rename(in.path(QStringLiteral("disable.cmd")), in.path(QStringLiteral("DISABLE.CMD"))));
    s.controlFiles().toggleDisableFile();
    EXPECT_FALSE(in.has(QStringLiteral("disable.cmd")));
    s.controlFiles().checkControlFiles();
    EXPECT_EQ(s.controlFiles().disabled(), false);
}

TEST(ServerPidFile, FollowsTheStatusLabel)
{
    Checked in;
    // An existing file in another spelling is the one rewritten.
    in.writeFileIn(QStringLiteral("process.pid"), "77\r\n");
    Supervisor& s = in.start(QStringLiteral("myserver"));
    const QString pidFile = in.path(QStringLiteral("process.pid"));
    EXPECT_EQ(s.state().statusText(), QStringLiteral("Program Starting"));
    EXPECT_EQ(contents(pidFile), "1000\r\n");
    EXPECT_FALSE(QFile::exists(in.path(QStringLiteral("PROCESS.PID"))));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pidFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    s.lifecycle().requestStop();
    EXPECT_EQ(contents(pidFile), "0\r\n");
    s.lifecycle().requestStart();
    EXPECT_EQ(contents(pidFile), "1001\r\n");
}

TEST(ServerPidFile, IsWrittenOnlyWhenTheIdChanges)
{
    Checked in;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    const QString pidFile = in.path(QStringLiteral("PROCESS.PID"));
    // Every write goes through a rename, so the inode tells whether the file was written.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(pidFile).constData(), &st) == 0 ? st.st_ino : 0;
    };
    s.lifecycle().requestStop();
    ASSERT_EQ(contents(pidFile), "0\r\n");
    const auto stopped = inode();
    // The crash road's labels while the server is down all give 0.
    s.state().setStatusText(QStringLiteral("Loop Crashing"));
    s.state().setStatusText(QStringLiteral("Program Restarting"));
    EXPECT_EQ(inode(), stopped);
    // A file someone took away comes back at the next change.
    ASSERT_TRUE(QFile::remove(pidFile));
    s.state().setStatusText(QStringLiteral("Program Stopped"));
    EXPECT_EQ(contents(pidFile), "0\r\n");
    s.lifecycle().requestStart();
    EXPECT_EQ(contents(pidFile), "1001\r\n");
}

TEST(ServerPidFile, UnwritableFileIsIgnored)
{
    Checked in;
    ASSERT_TRUE(QDir(in.folder.path()).mkdir(QStringLiteral("PROCESS.PID")));
    Supervisor& s = in.start(QStringLiteral("myserver"));
    s.lifecycle().requestStop();
    EXPECT_TRUE(in.prompter.errorBoxes.isEmpty());
    EXPECT_FALSE(in.fresh().join(QLatin1Char('\n')).contains(QLatin1String("error")));
    EXPECT_TRUE(QFileInfo(in.path(QStringLiteral("PROCESS.PID"))).isDir());
}

TEST(SupervisorPidFile, FolderStaysOnItsLineWhateverItsNameHolds)
{
    QTemporaryDir dir;
    const struct {
        QByteArray folder;
        QByteArray line;  // the second line as written
    } cases[] = {
        {"/srv/oa1", "/srv/oa1"},  // as old readers expect it
        {"/srv/caf\xe9", "/srv/caf\xe9"},
        {"/srv/back\\slash", "/srv/back\\slash"},
        {"/srv/new\nline", "\"/srv/new\\nline\""},
        {"/srv/tab\tcr\r\x1b", "\"/srv/tab\\tcr\\r\\x1b\""},
        {"/srv/a\\n\"\n", "\"/srv/a\\\\n\\\"\\n\""},
        {"\"quoted", "\"\\\"quoted\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.constData());
        const QString folder = textFromBytes(c.folder);
        ASSERT_TRUE(writeSupervisorPidFile(dir.path(), 4242, folder).ok());
        EXPECT_EQ(contents(dir.path() + QStringLiteral("/Tallowick.PID")), "4242\r\n" + c.line + "\r\n");
        const std::optional<QStringList> lines = readLines(dir.path() + QStringLiteral("/Tallowick.PID"));
        ASSERT_TRUE(lines && lines->size() == 2);
        EXPECT_EQ(bytesFromText(folderFromLine(lines->at(1))), c.folder);
    }
}

TEST(Shutdown, ExitDialogAsksAndClosesAsAnswered)
{
    const struct {
        const char* name;
        bool running;
        std::vector<PromptAnswer> answers;  // empty: the default is taken
        bool ends;
        bool killed;
    } cases[] = {
        {"running, Yes", true, {PromptAnswer::Yes}, true, true},
        {"running, No", true, {PromptAnswer::No}, true, false},
        {"running, Cancel", true, {PromptAnswer::Cancel}, false, false},
        {"running, unanswered", true, {}, false, false},
        {"stopped, OK", false, {PromptAnswer::Ok}, true, false},
        {"stopped, Cancel", false, {PromptAnswer::Cancel}, false, false},
        {"stopped, unanswered", false, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Checked in;
        Supervisor& s = in.start(c.running ? QStringLiteral("myserver -port *TKPORT=27016*") : QString());
        in.prompter.questions.clear();
        in.prompter.answers = c.answers;
        QSignalSpy ended(&s, &Supervisor::programEnded);
        s.confirmExit();

        ASSERT_EQ(in.prompter.questions.size(), 1u);
        const ScriptedPrompter::Question& q = in.prompter.questions[0];
        EXPECT_EQ(q.title, QStringLiteral("Tallowick"));
        EXPECT_EQ(q.icon, PromptIcon::Question);
        EXPECT_EQ(q.text, c.running ? QStringLiteral("Also close myserver -port 27016") : QStringLiteral("Close Tallowick? "));
        EXPECT_EQ(q.buttons, c.running ? PromptButtons::YesNoCancel : PromptButtons::OkCancel);

        EXPECT_EQ(ended.count(), c.ends ? 1 : 0);
        EXPECT_EQ(QFile::exists(in.path(QStringLiteral("Tallowick.PID"))), !c.ends);
        EXPECT_EQ(s.leavesServerRunning(), c.ends && c.running && !c.killed);
        if (c.running) {
            EXPECT_EQ(in.fakeProcesses.last()->kills, c.killed ? 1 : 0);
            EXPECT_EQ(in.fakeProcesses.last()->alive, !c.killed);
            // A server left running is still named for the programs that read the file.
            EXPECT_EQ(in.serverPidFile(), c.killed ? QByteArray("0\r\n") : QByteArray("1000\r\n"));
        }
        if (!c.ends) {
            EXPECT_TRUE(s.controlFiles().timer().isActive());
            EXPECT_FALSE(in.fresh().contains(QStringLiteral("Closed Tallowick")));
        }
    }
}

// With a watch on the folder, an idle instance stops polling; a file dropped there wakes the check,
// a log that grows does not.
TEST(ControlFileWatch, IdleFolderSleepsUntilAnEntryChanges)
{
    InotifyFolderWatch watch;
    Checked in;
    in.folderWatch = &watch;
    Supervisor& s = in.start(QStringLiteral("myserver"));
    const auto pumpUntil = [](const std::function<bool()>& done, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    // Dates the folder back, so its time stamp vouches for the listing, lets the change that makes
    // arrive, and runs a check.
    const auto settledCheck = [&] {
        const QByteArray path = QFile::encodeName(in.folder.path());
        const timespec past[2] = {{std::time(nullptr) - 10, 0}, {std::time(nullptr) - 10, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), past, 0), 0);
        pumpUntil([] { return false; }, 200);
        s.controlFiles().checkControlFiles();
    };
    ASSERT_TRUE(s.controlFiles().timer().isActive());
    settledCheck();  // starts the watch, and so checks once more
    EXPECT_TRUE(s.controlFiles().timer().isActive());
    settledCheck();
    EXPECT_FALSE(s.controlFiles().timer().isActive());

    ASSERT_TRUE(appendToFile(in.path(QStringLiteral("server.log")), "grows\n").ok());
    ASSERT_TRUE(pumpUntil([&] { return s.controlFiles().timer().isActive(); }));  // a new entry
    settledCheck();
    ASSERT_FALSE(s.controlFiles().timer().isActive());
    ASSERT_TRUE(appendToFile(in.path(QStringLiteral("server.log")), "grows more\n").ok());
    EXPECT_FALSE(pumpUntil([&] { return s.controlFiles().timer().isActive(); }, 500)) << "a write to a file woke the check";

    in.drop(QStringLiteral("stop.cmd"));
    ASSERT_TRUE(pumpUntil([&] { return s.controlFiles().timer().isActive(); }));
    s.controlFiles().checkControlFiles();
    EXPECT_TRUE(in.entries.contains(QStringLiteral("stop.cmd detected.")));
    EXPECT_FALSE(in.has(QStringLiteral("stop.cmd")));

    // While a control file lies there, the check keeps its 2 s round.
    in.drop(QStringLiteral("disable.cmd"));
    settledCheck();
    settledCheck();
    EXPECT_TRUE(s.controlFiles().timer().isActive());
}
