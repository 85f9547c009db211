// An autorun slot's autostart entry, started by a real XDG launcher (gio launch) from another
// folder, brings the supervisor up in its instance folder with the slot's command line.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include "platform/linux/ini_registry_store.h"
#include "platform/linux/xdg_autostart.h"
#include "supervisor/config/autorun_slots.h"
#include "tests/integration/process_fixture.h"

TEST(AutostartEntry, StartsTheSupervisorInItsInstanceFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("my zelt"));  // a blank in the path
    const QString config = host.root.path() + QStringLiteral("/config");
    IniRegistryStore registry(host.registryPath());
    XdgAutostart xdg(config + QStringLiteral("/autostart"));
    AutorunSlots autorunSlots(registry, xdg);
    const QString sleeper = binDir() + QStringLiteral("/thread_sleeper");
    ASSERT_EQ(autorunSlots.save(3, binDir() + QStringLiteral("/tallowick"), folder, QStringLiteral("/L1 '") + sleeper + QLatin1Char('\'')),
              QString());

    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {xdg.entryPath(QStringLiteral("TK3"))});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }

    // The launcher runs where a login would: in the home folder, without our display.
    QProcessEnvironment env = host.env;
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.setWorkingDirectory(host.root.path());
    // The supervisor outlives the launcher: its output must not go to a pipe that closes.
    const QString launcherOutput = host.root.path() + QStringLiteral("/launcher.txt");
    gio.setStandardOutputFile(launcherOutput);
    gio.setStandardErrorFile(launcherOutput);
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), xdg.entryPath(QStringLiteral("TK3"))});
    ASSERT_TRUE(gio.waitForFinished(10000));
    ASSERT_EQ(gio.exitCode(), 0) << readAll(launcherOutput).toStdString();

    // The supervisor is not our child: it is found through its PID file and ended by its pid.
    qint64 supervisor = 0;
    QByteArray log;
    // The launch is logged just after the server's pid is published.
    EXPECT_TRUE(waitFor([&] {
        const QByteArray text = readAll(folder + QStringLiteral("/Tallowick.PID"));
        supervisor = text.left(text.indexOf('\r')).toLongLong();
        log = readAll(folder + QStringLiteral("/Tallowick.log"));
        return supervisor > 0 && serverPidFrom(folder) > 0 && log.contains(sleeper.toUtf8());
    })) << log.toStdString();
    if (supervisor > 0) {
        ::kill(static_cast<pid_t>(supervisor), SIGTERM);
        EXPECT_TRUE(waitFor([&] { return processGone(supervisor); }, 10000));
    }
    EXPECT_TRUE(log.contains(sleeper.toUtf8())) << log.toStdString();
    EXPECT_FALSE(QFile::exists(host.root.path() + QStringLiteral("/tallowick.cfg"))) << "nothing in the login folder";
}
