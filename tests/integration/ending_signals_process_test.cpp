// The real supervisor under the signals and limits that would otherwise end it midway: each stop
// takes the server along and the PID file away, and what cannot go on is said in words.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

QStringList zeltArguments(quint16 port)
{
    return {QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("-port"), QString::number(port)};
}

/// The supervisor with resource limits of its own and stderr apart from stdout.
class LimitedSupervisor {
public:
    LimitedSupervisor(const QString& folder, const QProcessEnvironment& env, int resource, rlim_t limit)
    {
        m_process.setWorkingDirectory(folder);
        // Fontconfig run as root writes the system's font cache, and under a limit it finds no
        // font it can open: that empty cache would blank the text of every program on the host.
        const QString fonts = folder + QStringLiteral("/../") + QFileInfo(folder).fileName() + QStringLiteral(".fonts.conf");
        QFile conf(fonts);
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>"
                       "<dir>/usr/share/fonts</dir><include ignore_missing=\"yes\">/etc/fonts/conf.d</include><cachedir>");
            conf.write(QFile::encodeName(fonts + QStringLiteral(".cache")));
            conf.write("</cachedir></fontconfig>\n");
        }
        QProcessEnvironment limited = env;
        limited.insert(QStringLiteral("FONTCONFIG_FILE"), fonts);
        m_process.setProcessEnvironment(limited);
        // A file, not a pipe: it is read without an event loop, whenever the test looks.
        m_errPath = folder + QStringLiteral("/../") + QFileInfo(folder).fileName() + QStringLiteral(".stderr");
        m_process.setStandardErrorFile(m_errPath);
        m_process.setChildProcessModifier([resource, limit] {
            const struct rlimit r {limit, limit};
            ::setrlimit(resource, &r);
        });
    }
    ~LimitedSupervisor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    void start(const QStringList& args)
    {
        m_process.start(binDir() + QStringLiteral("/tallowick"), args);
        m_process.waitForStarted(10000);
    }
    QProcess& process() { return m_process; }
    QByteArray out()
    {
        if (m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(10);
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    QByteArray err() const { return readAll(m_errPath); }
    bool running() { return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0); }

private:
    QProcess m_process;
    QString m_errPath;
    QByteArray m_out;
};

bool runningServer(const QString& folder)
{
    const qint64 pid = serverPidFrom(folder);
    return pid > 0 && !processGone(pid);
}

}  // namespace

TEST(EndingSignals, EachEndsTheSupervisorInOrderWithItsServer)
{
    // SIGRTMIN + 3: real-time signals end a program by default as well.
    const int endingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGSTKFLT, SIGPWR, SIGSYS, SIGIO, SIGRTMIN + 3};
    struct Run {
        int signalNumber = 0;
        QString folder;
        std::unique_ptr<SupervisorProcess> tk;
        qint64 server = 0;
    };
    IsolatedHost host;
    ServerCleanup cleanup;
    std::vector<Run> runs;
    // All at once: one start-up wait for the whole table.
    for (const int sig : endingSignals) {
        Run run;
        run.signalNumber = sig;
        run.folder = host.makeInstance(QStringLiteral("sig%1").arg(sig));
        run.tk = std::make_unique<SupervisorProcess>(run.folder, host.env);
        run.tk->start(zeltArguments(freePort()));
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        SCOPED_TRACE(sigabbrev_np(run.signalNumber) ? sigabbrev_np(run.signalNumber) : "real-time");
        ASSERT_TRUE(waitFor([&] { return runningServer(run.folder); })) << run.tk->output().constData();
        run.server = cleanup.add(serverPidFrom(run.folder));
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.signalNumber);
        ::kill(static_cast<pid_t>(run.tk->pid()), run.signalNumber);
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.signalNumber);
        ASSERT_TRUE(run.tk->stopWith(0)) << run.tk->output().constData();
        EXPECT_EQ(run.tk->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.tk->exitCode(), 0);
        EXPECT_TRUE(waitFor([&] { return processGone(run.server); }));
        EXPECT_FALSE(QFile::exists(run.folder + QStringLiteral("/Tallowick.PID")));
        const QByteArray out = run.tk->output();
        EXPECT_TRUE(out.contains(" Closed program \n")) << out.constData();
        EXPECT_TRUE(out.contains(" Closed Tallowick\n")) << out.constData();
        EXPECT_TRUE(out.contains(" Stopping zelt: up to 5 s for it to exit\n")) << out.constData();
    }
}

TEST(EndingSignals, HarmlessOnesLeaveTheSupervisorRunning)
{
    IsolatedHost host;
    ServerCleanup cleanup;
    const QString folder = host.makeInstance(QStringLiteral("harmless"));
    SupervisorProcess tk(folder, host.env);
    tk.start(zeltArguments(freePort()));
    ASSERT_TRUE(waitFor([&] { return runningServer(folder); })) << tk.output().constData();
    const qint64 server = cleanup.add(serverPidFrom(folder));
    for (const int sig : {SIGXFSZ, SIGPIPE, SIGUSR1, SIGUSR2})
        ::kill(static_cast<pid_t>(tk.pid()), sig);
    // Still supervising: a stop file is handled a check later.
    dropFile(folder, QStringLiteral("stop.cmd"));
    EXPECT_TRUE(waitFor([&] { return processGone(server); })) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tk.exitCode(), 0);
}

TEST(EndingSignals, SecondTermIntOrQuitEndsTheStopGraceAtOnce)
{
    struct Run {
        int second = 0;
        QString folder;
        std::unique_ptr<SupervisorProcess> tk;
        qint64 server = 0;
        QElapsedTimer sinceSecond;
    };
    IsolatedHost host;
    ServerCleanup cleanup;
    std::vector<Run> runs;
    for (const int second : {SIGTERM, SIGINT, SIGQUIT}) {
        Run run;
        run.second = second;
        run.folder = host.makeInstance(QStringLiteral("grace%1").arg(second));
        QFile www(run.folder + QStringLiteral("/wwwconfig.cfg"));
        EXPECT_TRUE(www.open(QIODevice::WriteOnly));
        www.write("STOPGRACE 60\r\n");
        www.close();
        // A server that takes no notice of SIGTERM: only the grace's end or a kill ends it.
        run.tk = std::make_unique<SupervisorProcess>(run.folder, host.env);
        run.tk->start({QStringLiteral("--headless"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("trap '' TERM; while :; do sleep 1; done")});
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.second);
        ASSERT_TRUE(waitFor([&] { return runningServer(run.folder); })) << run.tk->output().constData();
        run.server = cleanup.add(serverPidFrom(run.folder));
        ::kill(static_cast<pid_t>(run.tk->pid()), SIGTERM);
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.second);
        ASSERT_TRUE(waitFor([&] { return run.tk->output().contains(" Stopping sh: up to 60 s for it to exit\n"); }))
            << run.tk->output().constData();
        EXPECT_FALSE(processGone(run.server));
        run.sinceSecond.start();
        ::kill(static_cast<pid_t>(run.tk->pid()), run.second);
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.second);
        ASSERT_TRUE(run.tk->stopWith(0)) << run.tk->output().constData();
        // Far from the 60 s of the grace, however loaded the machine.
        EXPECT_LT(run.sinceSecond.elapsed(), 20000);
        EXPECT_EQ(run.tk->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.tk->exitCode(), 0);
        EXPECT_TRUE(waitFor([&] { return processGone(run.server); }, 5000));
        EXPECT_FALSE(QFile::exists(run.folder + QStringLiteral("/Tallowick.PID")));
        EXPECT_TRUE(run.tk->output().contains(" Closed Tallowick\n")) << run.tk->output().constData();
    }
}

TEST(EndingSignals, WritePastTheFileSizeLimitIsReportedOnceAndSurvived)
{
    IsolatedHost host;
    ServerCleanup cleanup;
    const QString folder = host.makeInstance(QStringLiteral("fsize"));
    const QString logPath = folder + QStringLiteral("/Tallowick.log");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(300 * 1024, 'x'));
    log.close();

    LimitedSupervisor tk(folder, host.env, RLIMIT_FSIZE, 200 * 1024);
    QStringList args = zeltArguments(freePort());
    args.insert(1, QStringLiteral("/L1"));
    tk.start(args);
    ASSERT_TRUE(waitFor([&] { return runningServer(folder); })) << tk.out().constData() << tk.err().constData();
    cleanup.add(serverPidFrom(folder));
    const QByteArray failure = "Cannot write " + QFile::encodeName(logPath) + ": File too large";
    ASSERT_TRUE(waitFor([&] { return tk.err().contains(failure); })) << tk.out().constData() << tk.err().constData();
    // More entries, more failed writes: still one report.
    dropFile(folder, QStringLiteral("stop.cmd"));
    ASSERT_TRUE(waitFor([&] { return tk.out().contains(" Closed program \n"); })) << tk.out().constData();
    EXPECT_TRUE(tk.running());
    EXPECT_EQ(tk.err().count(failure), 1) << tk.err().constData();
    EXPECT_EQ(tk.out().count(failure), 1) << tk.out().constData();

    ::kill(static_cast<pid_t>(tk.process().processId()), SIGTERM);
    ASSERT_TRUE(tk.process().waitForFinished(20000));
    EXPECT_EQ(tk.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tk.process().exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
    EXPECT_EQ(QFile(logPath).size(), 300 * 1024);
}

bool programStartsUnder(const QString& folder, const QProcessEnvironment& env, int megabytes)
{
    // A folder of its own: the supervisor's stderr file stays as it was.
    const QString own = folder + QStringLiteral("/version");
    QDir().mkpath(own);
    LimitedSupervisor version(own, env, RLIMIT_AS, static_cast<rlim_t>(megabytes) << 20);
    version.start({QStringLiteral("--version")});
    return version.process().waitForFinished(10000) && version.process().exitStatus() == QProcess::NormalExit
           && version.process().exitCode() == 0;
}

TEST(EndingSignals, AddressSpaceLimitsNeverEndItWithoutAWord)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    // Around the sizes where the libraries, the threads and the first allocations stop fitting.
    const int megabytes[] = {64, 80, 81, 82, 83, 84, 86, 88, 90, 92, 94, 96, 98, 128};
    struct Run {
        int mb = 0;
        QString folder;
        std::unique_ptr<LimitedSupervisor> tk;
    };
    IsolatedHost host;
    ServerCleanup cleanup;
    std::vector<Run> runs;
    for (const int mb : megabytes) {
        Run run;
        run.mb = mb;
        run.folder = host.makeInstance(QStringLiteral("as%1").arg(mb));
        run.tk = std::make_unique<LimitedSupervisor>(run.folder, host.env, RLIMIT_AS, static_cast<rlim_t>(mb) << 20);
        run.tk->start(zeltArguments(freePort()));
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.mb);
        // Either it has launched its server (which may not fit the limit it inherits), or it has ended.
        ASSERT_TRUE(waitFor([&] { return !run.tk->running() || run.tk->out().contains("/zelt -port "); }, 30000));
        if (run.tk->running()) {
            if (const qint64 server = serverPidFrom(run.folder); server > 0)
                cleanup.add(server);
            ::kill(static_cast<pid_t>(run.tk->process().processId()), SIGTERM);
            ASSERT_TRUE(run.tk->process().waitForFinished(20000));
        }
        QProcess& p = run.tk->process();
        // Below what the loader and the libraries' own start-up need, nothing of ours runs: exec
        // fails, or a library's initialiser aborts before main. `tallowick --version` finds that floor.
        if (p.error() == QProcess::FailedToStart || !programStartsUnder(run.folder, host.env, run.mb))
            continue;
        const QByteArray err = run.tk->err();
        const bool crashed = p.exitStatus() == QProcess::CrashExit;
        if (crashed || p.exitCode() != 0) {
            EXPECT_FALSE(err.trimmed().isEmpty()) << "status " << p.exitCode() << " crashed " << crashed;
        }
        // An exception nothing caught is an abort with the runtime's words, not ours.
        EXPECT_FALSE(err.contains("terminate called")) << err.constData();
        if (run.mb >= 128) {
            EXPECT_FALSE(crashed);
            EXPECT_EQ(p.exitCode(), 0) << err.constData();
        }
        // Whichever way it ended, no server is left behind.
        const qint64 server = serverPidFrom(run.folder);
        EXPECT_TRUE(server == 0 || waitFor([&] { return processGone(server); }, 10000)) << run.tk->out().constData();
    }
}
