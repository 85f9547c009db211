// The real supervisor program: start-up files, log, stop signals, error mode across instances.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/linux/x11_desktop.h"
#include "process_fixture.h"

namespace {

bool pidFileNames(const QString& folder, qint64 pid)
{
    return readAll(folder + QStringLiteral("/Tallowick.PID"))
           == QByteArray::number(pid) + "\r\n" + QFile::encodeName(folder) + "\r\n";
}

}  // namespace

TEST(SupervisorProcess, FreshHeadlessInstanceStartsAndStopsOnSigterm)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("instance1"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless")});

    ASSERT_TRUE(waitFor([&] { return pidFileNames(folder, tk.pid()); })) << tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return tk.output().contains("Tallowick Info: "); })) << tk.output().constData();
    EXPECT_EQ(readAll(folder + QStringLiteral("/tallowick.cfg")), kFreshSettings);
    // A fresh instance writes no log file until the log flag is set.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.log")));

    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tk.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
    const QByteArray out = tk.output();
    for (const char* entry : {" Started Tallowick\n", " Tallowick V0.95b Starting up\n", " Closed Tallowick\n"})
        EXPECT_TRUE(out.contains(entry)) << entry << "\n" << out.constData();
    EXPECT_LT(out.indexOf("Started Tallowick"), out.indexOf("Starting up"));
    EXPECT_LT(out.indexOf("Starting up"), out.indexOf("Closed Tallowick"));
}

TEST(SupervisorProcess, LogFileTakesEntriesOnceTheFlagIsSet)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("logged"));
    writeSettings(folder, {{4, "1"}});  // write the log file

    SupervisorProcess tk(folder, host.env);
    // The server's own options pass through untouched, whatever Qt would make of them.
    tk.start({QStringLiteral("--headless"), QStringLiteral("zelt"), QStringLiteral("-platform"),
              QStringLiteral("-style")});
    ASSERT_TRUE(waitFor([&] { return pidFileNames(folder, tk.pid()); })) << tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return readAll(folder + QStringLiteral("/Tallowick.log")).contains("Starting up"); }));
    ASSERT_TRUE(tk.stopWith(SIGINT));

    const QByteArray log = readAll(folder + QStringLiteral("/Tallowick.log"));
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" Started Tallowick\r")) << log.constData();
    EXPECT_TRUE(log.contains(" Tallowick V0.95b Starting up\r\n")) << log.constData();
    // The tear-down ends with the entry of the close, then the socket layer's.
    const QList<QByteArray> ends = log.trimmed().split('\n');
    ASSERT_GE(ends.size(), 2);
    EXPECT_TRUE(ends[ends.size() - 2].endsWith(" Closed Tallowick\r")) << log.constData();
    EXPECT_TRUE(ends.last().endsWith(" Shutting down winsock")) << log.constData();
    // "MM-DD-YYYY HH:MM:SS " before every entry.
    EXPECT_EQ(lines[0].at(2), '-');
    EXPECT_EQ(lines[0].at(5), '-');
    EXPECT_EQ(lines[0].at(10), ' ');
    EXPECT_EQ(lines[0].at(13), ':');
    EXPECT_EQ(lines[0].at(19), ' ');
    EXPECT_FALSE(tk.output().contains("Tallowick Info"));
}

TEST(SupervisorProcess, FirstStartWithTheLogOptionLogsTheWholeStart)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("first"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), QStringLiteral("/L1"), QStringLiteral("/XYZ"), QStringLiteral("zelt")});
    ASSERT_TRUE(waitFor([&] { return readAll(folder + QStringLiteral("/Tallowick.log")).contains("Starting up"); }))
        << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));

    const QByteArray log = readAll(folder + QStringLiteral("/Tallowick.log"));
    ASSERT_TRUE(log.contains('\n')) << log.constData();
    EXPECT_TRUE(log.left(log.indexOf('\n')).endsWith(" Started Tallowick\r")) << log.constData();
    // What the terminal showed before the flag was read is in the file, in the same order.
    const QByteArray out = tk.output();
    for (const char* entry : {"/tallowick.cfg was not found. Defaults saved to tallowick.cfg", "schedule.txt was not found",
                              " Unknown option /XYZ ignored", " Tallowick V0.95b Starting up"}) {
        EXPECT_TRUE(log.contains(entry)) << entry << "\n" << log.constData();
        EXPECT_TRUE(out.contains(entry)) << entry << "\n" << out.constData();
    }
    EXPECT_LT(log.indexOf("tallowick.cfg was not found"), log.indexOf("Starting up"));
}

TEST(SupervisorProcess, LastOfTwoInstancesRestoresErrorMode)
{
    IsolatedHost host;
    const QString key = QStringLiteral("SYSTEM/CurrentControlSet/Control/Windows/");
    auto value = [&](const char* name) {
        return QSettings(host.registryPath(), QSettings::IniFormat).value(key + QLatin1String(name));
    };
    {
        QSettings seed(host.registryPath(), QSettings::IniFormat);
        seed.setValue(key + QStringLiteral("ErrorMode"), 0u);
    }

    const QString folderA = host.makeInstance(QStringLiteral("a"));
    const QString folderB = host.makeInstance(QStringLiteral("b"));
    SupervisorProcess a(folderA, host.env);
    SupervisorProcess b(folderB, host.env);
    a.start({QStringLiteral("--headless"), QStringLiteral("zelt")});
    ASSERT_TRUE(waitFor([&] { return pidFileNames(folderA, a.pid()); })) << a.output().constData();
    ASSERT_TRUE(waitFor([&] { return a.output().contains("Starting up"); }));
    EXPECT_EQ(value("ErrorMode").toString(), QStringLiteral("2"));
    EXPECT_EQ(value("Backup_ErrorMode").toString(), QStringLiteral("0"));

    b.start({QStringLiteral("--headless"), QStringLiteral("zelt")});
    ASSERT_TRUE(waitFor([&] { return b.output().contains("Starting up"); })) << b.output().constData();
    EXPECT_EQ(value("ErrorMode").toString(), QStringLiteral("2"));

    ASSERT_TRUE(a.stopWith(SIGTERM));
    EXPECT_EQ(value("ErrorMode").toString(), QStringLiteral("2"));
    EXPECT_EQ(value("Backup_ErrorMode").toString(), QStringLiteral("0"));

    ASSERT_TRUE(b.stopWith(SIGTERM));
    EXPECT_EQ(value("ErrorMode").toString(), QStringLiteral("0"));
    EXPECT_FALSE(value("Backup_ErrorMode").isValid());
}

TEST(SupervisorProcess, WindowedInstanceClosesOnSigterm)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no display";
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("windowed"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("zelt")});
    ASSERT_TRUE(waitFor([&] { return pidFileNames(folder, tk.pid()); })) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM)) << tk.output().constData();
    EXPECT_EQ(tk.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
}

TEST(SupervisorProcess, UnreachableDisplayRunsHeadless)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("nodisplay"));
    QProcessEnvironment env = host.env;
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
    SupervisorProcess tk(folder, env);
    tk.start({QStringLiteral("zelt")});
    ASSERT_TRUE(waitFor([&] { return tk.output().contains("Starting up"); })) << tk.output().constData();
    EXPECT_TRUE(tk.output().contains("running headless"));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_EQ(tk.exitCode(), 0);
}

TEST(SupervisorProcess, OptionsApplyAndCommandLineIsSaved)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("options"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), QStringLiteral("/L1"), QStringLiteral("/SC"), QStringLiteral("zelt"),
              QStringLiteral("-port"), QStringLiteral("27016")});
    ASSERT_TRUE(waitFor([&] { return readAll(folder + QStringLiteral("/wwwconfig.cfg")) == "RUN zelt -port 27016\r\n"; }))
        << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    // /L1 takes effect after the settings are read, and the entries before it reach the file too.
    const QByteArray log = readAll(folder + QStringLiteral("/Tallowick.log"));
    EXPECT_TRUE(log.contains(" line RUN not found in wwwconfig.cfg - created line\r\n")) << log.constData();
    // The tear-down ends with the entry of the close, then the socket layer's.
    const QList<QByteArray> ends = log.trimmed().split('\n');
    ASSERT_GE(ends.size(), 2);
    EXPECT_TRUE(ends[ends.size() - 2].endsWith(" Closed Tallowick\r")) << log.constData();
    EXPECT_TRUE(ends.last().endsWith(" Shutting down winsock")) << log.constData();
    EXPECT_TRUE(log.contains(" Tallowick V0.95b Starting up\r\n")) << log.constData();
}

TEST(SupervisorProcess, SupervisesZeltAndTakesItDownOnExit)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("zelt"));
    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt"), QStringLiteral("+map"),
              QStringLiteral("*TKAUTOMAP=bounce*")});
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] {
        const QList<qint64> kids = childrenOf(tk.pid());
        server = kids.isEmpty() ? 0 : kids.first();
        return server != 0 && readAll(QStringLiteral("/proc/%1/cmdline").arg(server)).contains("-console");
    })) << tk.output().constData();
    const QByteArray argv = readAll(QStringLiteral("/proc/%1/cmdline").arg(server));
    EXPECT_EQ(argv, QFile::encodeName(binDir() + QStringLiteral("/zelt")) + QByteArray("\0+map\0bounce\0-console\0", 22));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(server)).symLinkTarget(), binDir());
    ASSERT_TRUE(waitFor([&] { return tk.output().contains(" -console\n"); }));
    EXPECT_TRUE(tk.output().contains(" Started " + QFile::encodeName(binDir()) + "/zelt +map bounce -console\n"))
        << tk.output().constData();

    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return processGone(server); }));
    EXPECT_TRUE(tk.output().contains(" Closed program \n"));
}

namespace {

bool runsZelt(qint64 pid)
{
    return pid > 0 && !processGone(pid)
           && readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith(QFile::encodeName(binDir() + QStringLiteral("/zelt")));
}

QStringList zeltArguments()
{
    return {QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt")};
}

}  // namespace

TEST(SupervisorProcess, StopAndStartFilesRestartZelt)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("restart"));
    ServerCleanup servers;
    SupervisorProcess tk(folder, host.env);
    tk.start(zeltArguments());
    ASSERT_TRUE(waitFor([&] { return runsZelt(serverPidFrom(folder)); })) << tk.output().constData();
    const qint64 first = servers.add(serverPidFrom(folder));

    dropFile(folder, QStringLiteral("stop.cmd"));
    dropFile(folder, QStringLiteral("start.cmd"));
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] {
        second = serverPidFrom(folder);
        // The file is deleted once the start it asked for has been made.
        return tk.output().contains(" start.cmd detected.\n") && second != first && runsZelt(second)
            && !QFile::exists(folder + QStringLiteral("/start.cmd"));
    })) << tk.output().constData();
    servers.add(second);
    EXPECT_TRUE(processGone(first));
    const QByteArray out = tk.output();
    EXPECT_LT(out.indexOf(" stop.cmd detected.\n"), out.indexOf(" Closed program \n"));
    EXPECT_LT(out.indexOf(" Closed program \n"), out.indexOf(" start.cmd detected.\n"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/stop.cmd")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/start.cmd")));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(SupervisorProcess, DisableFileHoldsZeltStoppedUntilRemoved)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("disable"));
    ServerCleanup servers;
    SupervisorProcess tk(folder, host.env);
    tk.start(zeltArguments());
    ASSERT_TRUE(waitFor([&] { return runsZelt(serverPidFrom(folder)); })) << tk.output().constData();
    const qint64 first = servers.add(serverPidFrom(folder));

    dropFile(folder, QStringLiteral("disable.cmd"));
    ASSERT_TRUE(waitFor([&] {
        return tk.output().contains(" Entering disabled mode - templatedisabled.html will be used\n")
               && readAll(folder + QStringLiteral("/PROCESS.PID")) == "0\r\n";
    })) << tk.output().constData();
    EXPECT_TRUE(waitFor([&] { return processGone(first); }));
    // The supervisor never deletes the file: disable mode lasts while it is there.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/disable.cmd")));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/disable.cmd")));
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] {
        second = serverPidFrom(folder);
        return tk.output().contains(" Exiting disabled mode (returning to normal)\n") && runsZelt(second);
    })) << tk.output().constData();
    servers.add(second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(tk.stopWith(SIGTERM));
}

TEST(SupervisorProcess, ShutdownFileEndsSupervisorAndZelt)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("shutdown"));
    ServerCleanup servers;
    SupervisorProcess tk(folder, host.env);
    tk.start(zeltArguments());
    ASSERT_TRUE(waitFor([&] { return runsZelt(serverPidFrom(folder)); })) << tk.output().constData();
    const qint64 server = servers.add(serverPidFrom(folder));

    dropFile(folder, QStringLiteral("shutdown.cmd"));
    ASSERT_TRUE(waitFor([&] { return processGone(tk.pid()); })) << tk.output().constData();
    tk.stopWith(0);  // signal 0 sends nothing: this only collects the exit status and output
    EXPECT_EQ(tk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tk.exitCode(), 0);
    EXPECT_TRUE(processGone(server));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/shutdown.cmd")));
    EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
    const QByteArray out = tk.output();
    EXPECT_LT(out.indexOf(" Shutting down (shutdown.cmd)\n"), out.indexOf(" Closed Tallowick\n")) << out.constData();
    EXPECT_GE(out.indexOf(" Shutting down (shutdown.cmd)\n"), 0);
}

TEST(SupervisorProcess, StaleShutdownFileIsDeletedAndStopFileLeavesZeroPid)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("stale"));
    dropFile(folder, QStringLiteral("shutdown.cmd"));
    ServerCleanup servers;
    SupervisorProcess tk(folder, host.env);
    tk.start(zeltArguments());
    ASSERT_TRUE(waitFor([&] { return runsZelt(serverPidFrom(folder)); })) << tk.output().constData();
    const qint64 server = servers.add(serverPidFrom(folder));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/shutdown.cmd")));

    // The stop is seen by a control-file check, so one has run without the stale request.
    dropFile(folder, QStringLiteral("stop.cmd"));
    ASSERT_TRUE(waitFor([&] {
        return tk.output().contains(" stop.cmd detected.\n") && readAll(folder + QStringLiteral("/PROCESS.PID")) == "0\r\n";
    })) << tk.output().constData();
    EXPECT_TRUE(waitFor([&] { return processGone(server); }));
    EXPECT_FALSE(processGone(tk.pid()));
    EXPECT_FALSE(tk.output().contains("Shutting down"));
    ASSERT_TRUE(tk.stopWith(SIGTERM));
    EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
}

TEST(SupervisorProcess, ShutdownFileDuringTheStartupDelayEndsItBeforeAnyLaunch)
{
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("delayed"));
    writeSettings(folder, {{22, "30"}});  // a 30 s start-up delay

    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), binDir() + QStringLiteral("/zelt")});
    ASSERT_TRUE(waitFor([&] { return tk.output().contains("Starting winsock"); })) << tk.output().constData();
    QFile drop(folder + QStringLiteral("/shutdown.cmd"));
    ASSERT_TRUE(drop.open(QIODevice::WriteOnly));
    drop.close();
    // The control-file check runs during the wait and ends the program there.
    ASSERT_TRUE(tk.stopWith(0)) << tk.output().constData();
    EXPECT_EQ(tk.exitCode(), 0);
    const QByteArray out = tk.output();
    EXPECT_TRUE(out.contains(" Shutting down (shutdown.cmd)\n")) << out.constData();
    EXPECT_FALSE(out.contains(" Started " + QFile::encodeName(binDir()))) << out.constData();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/shutdown.cmd")));
}

TEST(SupervisorProcess, CloseBoxTearsDownAndTakesTheServerAlong)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no display";
    X11Desktop desktop;
    if (!desktop.connected())
        GTEST_SKIP() << "display cannot be reached";
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("closebox"));
    SupervisorProcess tk(folder, host.env);
    tk.start({binDir() + QStringLiteral("/zelt")});
    qint64 server = 0;
    ASSERT_TRUE(waitFor([&] {
        server = serverPidFrom(folder);
        return server > 0;
    })) << tk.output().constData();
    WindowId window = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const TopLevelWindow& w : desktop.windows())
            if (w.pid == tk.pid() && w.title.startsWith(QStringLiteral("Tallowick V0.95b")))
                window = w.id;
        return window != 0;
    })) << tk.output().constData();
    ASSERT_TRUE(desktop.closeWindow(window));
    ASSERT_TRUE(tk.stopWith(0)) << tk.output().constData();
    EXPECT_EQ(tk.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return processGone(server); }));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Tallowick.PID")));
    EXPECT_EQ(readAll(folder + QStringLiteral("/PROCESS.PID")), "0\r\n");
}
