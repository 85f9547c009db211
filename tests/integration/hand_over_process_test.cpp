// An update's hand-over with the real programs when no control panel finishes it: the supervisor
// is signalled as the panel does, then the panel dies or only copies, and nobody restarts it.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/self_update/update_files.h"
#include "common/text/text_files.h"
#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

// The supervisor program lies in the home folder, where an update replaces it; the hand-over
// files lie there too.
struct UpdateHome : IsolatedHost {
    QString home;
    QString folder;  // the one instance
    UpdateHome()
    {
        home = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/home");
        folder = home + QStringLiteral("/a");
        QDir().mkpath(folder);
        QFile::copy(binDir() + QStringLiteral("/tallowick"), program());
        env.insert(QStringLiteral("TALLOWICK_TEST_SCHEDULE_TICK_MS"), QStringLiteral("200"));
    }
    QString program() const { return home + QStringLiteral("/tallowick"); }
    // The panel's copy: beside the program, renamed over it.
    void replaceProgram() const
    {
        const QString fresh = program() + QStringLiteral(".new");
        ASSERT_TRUE(QFile::copy(binDir() + QStringLiteral("/tallowick"), fresh));
        ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(program()).constData()), 0);
    }
    QByteArray log() const { return readAll(folder + QStringLiteral("/Tallowick.log")); }
    qint64 supervisorPid() const
    {
        const QList<QByteArray> lines = readAll(folder + QStringLiteral("/Tallowick.PID")).split('\n');
        return lines.isEmpty() ? 0 : lines.first().trimmed().toLongLong();
    }
};

// The supervisors of a test's host: tallowick processes with its registry (a supervisor works
// in its server's folder, so its working folder does not tell).
std::set<qint64> supervisorsOf(const IsolatedHost& host)
{
    const QByteArray mark = "\0TALLOWICK_REGISTRY=" + QFile::encodeName(host.registryPath()) + '\0';
    std::set<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && !processGone(pid) && readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "tallowick"
            && ('\0' + readAll(QStringLiteral("/proc/%1/environ").arg(pid))).contains(mark))
            pids.insert(pid);
    }
    return pids;
}

// Ends a supervisor that is not our child, by its pid, and waits for it.
void stopSupervisor(qint64 pid)
{
    if (pid <= 0 || processGone(pid))
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    waitFor([&] { return processGone(pid); }, 20000);
}

// The panel's part up to the wait: the counter, then the signal it holds; the supervisor hands
// over at its next schedule tick and exits.
void signalUpdate(UpdateHome& host, std::optional<UpdateSignal>& panel, QProcess& supervisor)
{
    ASSERT_EQ(writeUpdateCounter(host.home, 0), 0);
    panel.emplace();
    ASSERT_EQ(panel->raise(host.home), 0);
    ASSERT_TRUE(supervisor.waitForFinished(20000)) << supervisor.readAll().constData();
    EXPECT_EQ(supervisor.exitCode(), 0);
    EXPECT_TRUE(host.log().contains("Closing for an update of Tallowick"));
}

}  // namespace

// The LOAD case of the issue (the saved RUN line), with /L1 (the log file is written only with
// it) and --headless: the panel dies after the hand-over and nobody restarts the supervisor.
TEST(HandOverProcess, SupervisorOfADeadPanelsUpdateComesBackAsItWasStarted)
{
    UpdateHome host;
    const quint16 port = freePort();
    const QByteArray www = "Run " + zeltLine(port) + " -console\r\nPORT 0\r\n";
    ASSERT_TRUE(writeFile(host.folder + QStringLiteral("/wwwconfig.cfg"), www).ok());
    ServerCleanup cleanup;

    QProcess supervisor;
    supervisor.setWorkingDirectory(host.folder);
    supervisor.setProcessEnvironment(host.env);
    supervisor.setProcessChannelMode(QProcess::MergedChannels);
    supervisor.start(host.program(), {QStringLiteral("--headless"), QStringLiteral("/L1")});
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(host.folder) > 0 && host.log().contains("Started "); }))
        << supervisor.readAll().constData();
    const qint64 zelt = cleanup.add(serverPidFrom(host.folder));
    const QByteArray zeltStart = startTimeOf(zelt);
    const qint64 first = supervisor.processId();

    std::optional<UpdateSignal> panel;
    signalUpdate(host, panel, supervisor);
    panel.reset();  // the panel dies: its lock goes, the signal file stays
    QElapsedTimer sinceDeath;
    sinceDeath.start();

    ASSERT_TRUE(waitFor([&] {
        const qint64 pid = host.supervisorPid();
        return pid > 0 && pid != first && !processGone(pid) && host.log().contains(" Resumed ");
    }, 30000)) << host.log().constData();
    EXPECT_LT(sinceDeath.elapsed(), 30000);
    const qint64 second = host.supervisorPid();
    EXPECT_EQ(supervisorsOf(host), std::set<qint64>{second});
    EXPECT_EQ(serverPidFrom(host.folder), zelt);
    EXPECT_EQ(startTimeOf(zelt), zeltStart);
    EXPECT_EQ(readAll(host.folder + QStringLiteral("/wwwconfig.cfg")), www);
    EXPECT_TRUE(host.log().contains("Update: the control panel ended during the update - Tallowick restarted itself"))
        << host.log().constData();
    EXPECT_FALSE(host.log().contains("RUN LOAD"));
    EXPECT_FALSE(fileExistsNoCase(host.home, kUpdateSignalFile)) << "the dead panel's signal is cleared";
    // --headless kept: no display platform of Qt's even where a display could be reached.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        EXPECT_FALSE(readAll(QStringLiteral("/proc/%1/maps").arg(second)).contains("qxcb"));
    }

    // In control: a crash of the server is restarted.
    ::kill(static_cast<pid_t>(zelt), SIGKILL);
    ASSERT_TRUE(waitFor([&] {
        const qint64 pid = serverPidFrom(host.folder);
        return pid > 0 && pid != zelt && !processGone(pid);
    }, 30000)) << host.log().constData();
    cleanup.add(serverPidFrom(host.folder));
    EXPECT_EQ(readAll(host.folder + QStringLiteral("/wwwconfig.cfg")), www);
    stopSupervisor(second);
}

// The panel copies the new program and dies before its restarts, or it restarts one at the same
// moment as the successor: the new program supervises, once.
TEST(HandOverProcess, NewProgramSupervisesOnceWhateverStartsItFirst)
{
    for (const bool panelRestarts : {false, true}) {
        SCOPED_TRACE(panelRestarts ? "the panel restarts it too" : "nobody restarts it");
        UpdateHome host;
        const quint16 port = freePort();
        ServerCleanup cleanup;
        QProcess supervisor;
        supervisor.setWorkingDirectory(host.folder);
        supervisor.setProcessEnvironment(host.env);
        supervisor.setProcessChannelMode(QProcess::MergedChannels);
        supervisor.start(host.program(), {QStringLiteral("--headless"), QStringLiteral("/L1"), QStringLiteral("/P3"),
                                          QFile::decodeName(zeltLine(port)).split(QLatin1Char(' '))[0], QStringLiteral("-port"),
                                          QString::number(port), QStringLiteral("-name"), QStringLiteral("two words")});
        ASSERT_TRUE(waitFor([&] { return serverPidFrom(host.folder) > 0 && host.log().contains("Started "); }))
            << supervisor.readAll().constData();
        const qint64 zelt = cleanup.add(serverPidFrom(host.folder));
        const QByteArray zeltStart = startTimeOf(zelt);
        const QByteArray launched = commandLineOf(zelt);

        std::optional<UpdateSignal> panel;
        signalUpdate(host, panel, supervisor);
        host.replaceProgram();
        const qint64 newProgram = inodeOf(host.program());
        ASSERT_EQ(panel->withdraw(), 0);
        QProcess restart;
        if (panelRestarts) {
            restart.setWorkingDirectory(host.folder);
            restart.setProcessEnvironment(host.env);
            restart.start(host.program(), {QStringLiteral("/UPTK1")});
        }

        ASSERT_TRUE(waitFor([&] {
            const qint64 pid = host.supervisorPid();
            return pid > 0 && pid != supervisor.processId() && !processGone(pid) && host.log().contains(" Resumed ");
        }, 30000)) << host.log().constData();
        const qint64 resumed = host.supervisorPid();
        EXPECT_EQ(inodeOf(QStringLiteral("/proc/%1/exe").arg(resumed)), newProgram);
        // The loser of the folder race has gone without touching anything.
        if (panelRestarts && restart.processId() != resumed) {
            EXPECT_TRUE(restart.waitForFinished(20000));
            EXPECT_EQ(restart.exitCode(), 2);
        }
        ASSERT_TRUE(waitFor([&] { return supervisorsOf(host).size() == 1; }, 5000));
        EXPECT_EQ(supervisorsOf(host), std::set<qint64>{resumed});
        EXPECT_EQ(serverPidFrom(host.folder), zelt);
        EXPECT_EQ(startTimeOf(zelt), zeltStart);
        EXPECT_EQ(host.log().count(" Resumed "), 1);

        // Restarted with the words it was started with, options applied again.
        ::kill(static_cast<pid_t>(zelt), SIGKILL);
        ASSERT_TRUE(waitFor([&] {
            const qint64 pid = serverPidFrom(host.folder);
            return pid > 0 && pid != zelt && !processGone(pid);
        }, 30000)) << host.log().constData();
        const qint64 next = cleanup.add(serverPidFrom(host.folder));
        EXPECT_EQ(commandLineOf(next), launched);
        stopSupervisor(resumed);
    }
}
