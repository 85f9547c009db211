// The control panel with the real programs: supervisors started and stopped from the panel,
// the update of the supervisor program while every zelt keeps running, and the command line.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include "common/text/text_files.h"
#include "controlpanel/core/control_panel.h"
#include "controlpanel/core/instance_table.h"
#include "controlpanel/core/linux_supervisors.h"
#include "controlpanel/core/panel_update.h"
#include "process_fixture.h"

namespace {

// The supervisors the panel starts are not our children: they take the test's environment.
struct PanelHost : IsolatedHost {
    QString home;
    QStringList saved;
    PanelHost()
    {
        home = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/home");
        QDir().mkpath(home);
        for (const char* name : {"TALLOWICK_REGISTRY", "XDG_RUNTIME_DIR"})
            qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
        qputenv("TALLOWICK_TEST_SCHEDULE_TICK_MS", "200");
        // Headless supervisors and zelts.
        m_display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
    }
    ~PanelHost()
    {
        qunsetenv("TALLOWICK_TEST_SCHEDULE_TICK_MS");
        if (!m_display.isEmpty())
            qputenv("DISPLAY", m_display);
    }
    // The supervisor program lies in the home folder, where the update replaces it.
    void installSupervisor() const
    {
        QFile::copy(binDir() + QStringLiteral("/tallowick"), home + QStringLiteral("/tallowick"));
    }
    QString instance(const QString& name, const QString& file, const QByteArray& line) const
    {
        const QString folder = home + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        writeFile(folder + QLatin1Char('/') + file, line + "\r\n");
        writeSettings(folder, {{4, "1"}});  // the log file
        return folder;
    }
    QByteArray m_display;
};

void pump(ControlPanel& panel)
{
    panel.pollInstances();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(ControlPanelProcess, StartStopAndUpdateWhileEveryZeltRuns)
{
    PanelHost host;
    host.installSupervisor();
    const QString a = host.instance(QStringLiteral("a"), QStringLiteral("wwwconfig.cfg"), "Run " + zeltLine(27101));
    const QString b = host.instance(QStringLiteral("b"), QStringLiteral("schedule.txt"), "99 99 99 99 99 " + zeltLine(27102));
    const QString c = host.instance(QStringLiteral("c"), QStringLiteral("wwwconfig.cfg"), "Run " + zeltLine(27103));
    ServerCleanup cleanup;
    LinuxSupervisors supervisors;
    InstanceTable table(supervisors, [](int) {});
    table.setHomeFolders({host.home + QLatin1Char('/')});
    table.setSupervisorProgram(host.home + QStringLiteral("/tallowick"));
    ControlPanel panel(table);
    panel.rescan();
    ASSERT_EQ(panel.listedFolders().size(), 3);

    auto entry = [&](const QString& folder) -> const InstanceEntry& { return table.entry(table.find(folder.section('/', -1))); };
    auto runs = [&](const QString& folder) {
        pump(panel);
        const qint64 server = serverPidFrom(folder);
        return entry(folder).running && server > 0 && !processGone(server);
    };

    panel.toggleMultiSelect();
    panel.setSelection({0, 1, 2});
    EXPECT_TRUE(panel.startSelected().empty());
    for (const QString& f : {a, b, c}) {
        ASSERT_TRUE(waitFor([&] { return runs(f); })) << f.toStdString();
        cleanup.add(serverPidFrom(f));
        cleanup.add(entry(f).supervisorPid.value_or(0));
    }
    panel.toggleMultiSelect();

    // Stop on one: its supervisor and its zelt go; Start brings both back.
    const qint64 firstZeltOfC = serverPidFrom(c);
    panel.choose(static_cast<int>(panel.listedFolders().indexOf(c + QLatin1Char('/'))));
    ASSERT_TRUE(panel.buttons().stop);
    EXPECT_TRUE(panel.stopSelected().empty());
    ASSERT_TRUE(waitFor([&] {
        pump(panel);
        return !entry(c).running && processGone(firstZeltOfC);
    }));
    EXPECT_TRUE(panel.buttons().start);
    EXPECT_TRUE(panel.startSelected().empty());
    ASSERT_TRUE(waitFor([&] { return runs(c); }));
    cleanup.add(serverPidFrom(c));
    cleanup.add(entry(c).supervisorPid.value_or(0));

    std::map<QString, qint64> zelts;
    std::map<QString, qint64> oldSupervisors;
    for (const QString& f : {a, b, c}) {
        zelts[f] = serverPidFrom(f);
        oldSupervisors[f] = entry(f).supervisorPid.value_or(0);
    }

    // The update, with the supervisor program rebuilt as tallowick.bin.
    ASSERT_TRUE(QFile::copy(binDir() + QStringLiteral("/tallowick"), host.home + QStringLiteral("/tallowick.bin")));
    const qint64 oldInode = inodeOf(host.home + QStringLiteral("/tallowick"));
    PanelUpdate update(table, supervisors, host.home);
    update.setSettleMs(1000);
    QObject::connect(&panel, &ControlPanel::polled, &update, &PanelUpdate::poll);
    ASSERT_TRUE(update.newProgramPresent());
    update.startUpdate();
    ASSERT_TRUE(waitFor([&] {
        pump(panel);
        return update.phase() != PanelUpdate::Phase::Closing;
    }, 30000)) << update.status().toStdString();
    ASSERT_EQ(update.phase(), PanelUpdate::Phase::Replacing) << update.status().toStdString();

    // Between the last supervisor gone and the copy: what they left.
    const std::optional<QStringList> list = readLines(host.home + QStringLiteral("/update.dat"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 6);
    QStringList folders;
    for (int slot = 1; slot <= 3; ++slot) {
        folders << list->at(2 * slot - 2);
        EXPECT_EQ(list->at(2 * slot - 1), host.home + QStringLiteral("/tallowick /UPTK%1 ").arg(slot));
    }
    folders.sort();
    EXPECT_EQ(folders, (QStringList{a + '/', b + '/', c + '/'}));
    EXPECT_EQ(readAll(host.home + QStringLiteral("/TKUpdate.ins")), "3\r\n");
    for (int slot = 1; slot <= 3; ++slot) {
        const QByteArray stored = readAll(host.home + QStringLiteral("/tkcmdline%1.dat").arg(slot));
        // The first line is what an older supervisor reads; the fields after it carry the rest.
        if (list->at(2 * slot - 2) == b + '/')
            EXPECT_TRUE(stored.startsWith("/ARGS2 " + zeltLine(27102) + "\r\n")) << stored.constData();
        else
            EXPECT_TRUE(stored.startsWith("/ARGS2 /SC LOAD\r\n")) << stored.constData();  // the saved RUN line
    }

    QSignalSpy done(&update, &PanelUpdate::finished);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(update.status(), QStringLiteral("Upgrade Complete"));
    EXPECT_NE(inodeOf(host.home + QStringLiteral("/tallowick")), oldInode);
    EXPECT_FALSE(QFile::exists(host.home + QStringLiteral("/TKUpdate.now")));
    EXPECT_FALSE(QFile::exists(host.home + QStringLiteral("/update.dat")));

    for (const QString& f : {a, b, c}) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(waitFor([&] {
            pump(panel);
            return entry(f).running && entry(f).supervisorPid.value_or(0) != oldSupervisors[f];
        }));
        cleanup.add(entry(f).supervisorPid.value_or(0));
        EXPECT_FALSE(processGone(zelts[f]));
        EXPECT_TRUE(waitFor([&] { return serverPidFrom(f) == zelts[f]; }));
        EXPECT_TRUE(waitFor([&] { return readAll(f + QStringLiteral("/Tallowick.log")).contains(" Resumed "); }));
    }
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_FALSE(QFile::exists(host.home + QStringLiteral("/tkcmdline%1.dat").arg(slot)));
        EXPECT_FALSE(QFile::exists(host.home + QStringLiteral("/prog%1.dat").arg(slot)));
    }

    // The resumed supervisors are in control: Stop takes each zelt down.
    panel.toggleMultiSelect();
    panel.setSelection({0, 1, 2});
    EXPECT_TRUE(panel.stopSelected().empty());
    for (const QString& f : {a, b, c})
        EXPECT_TRUE(waitFor([&] {
            pump(panel);
            return !entry(f).running && processGone(zelts[f]);
        })) << f.toStdString();

    // With nothing running the update ends at once and starts nothing.
    PanelUpdate idle(table, supervisors, host.home);
    idle.setSettleMs(0);
    QSignalSpy idleDone(&idle, &PanelUpdate::finished);
    idle.startUpdate();
    ASSERT_TRUE(idleDone.wait(5000));
    EXPECT_EQ(idle.status(), QStringLiteral("Upgrade Complete"));
    pump(panel);
    for (const QString& f : {a, b, c})
        EXPECT_FALSE(entry(f).running);
}

TEST(ControlPanelProcess, CommandLineFormsListStartStop)
{
    PanelHost host;
    for (const char* name : {"one", "two", "three"})
        host.instance(QLatin1String(name), QStringLiteral("wwwconfig.cfg"), "Run " + zeltLine(27110 + name[1]));
    ServerCleanup cleanup;
    auto tkcontrol = [&](const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start(binDir() + QStringLiteral("/tkcontrol"), QStringList{QStringLiteral("--home"), host.home} + args);
        p.waitForFinished(60000);
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    auto lineOf = [](const QByteArray& out, const QByteArray& name) {
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith(name + '\t'))
                return line.split('\t');
        return QList<QByteArray>();
    };

    QByteArray out;
    ASSERT_EQ(tkcontrol({QStringLiteral("--list")}, &out), 0);
    EXPECT_EQ(out.count('\n'), 3);
    EXPECT_EQ(lineOf(out, "one"), (QList<QByteArray>{"one", "Enabled", "Stopped", "-", "-", "27220", zeltLine(27220)}));

    ASSERT_EQ(tkcontrol({QStringLiteral("--start"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, &out), 0);
    EXPECT_EQ(out.count('\n'), 3);
    ASSERT_EQ(tkcontrol({QStringLiteral("--list")}, &out), 0);
    for (const QByteArray name : {"one", "two", "three"}) {
        const QList<QByteArray> line = lineOf(out, name);
        ASSERT_EQ(line.size(), 7) << out.constData();
        EXPECT_EQ(line[2], "Running");
        cleanup.add(line[3].toLongLong());
        // The zelt may still be on its way.
        const QString folder = host.home + QLatin1Char('/') + QString::fromLatin1(name);
        ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder) > 0; }));
        cleanup.add(serverPidFrom(folder));
    }

    // --stop returns once the zelt has ended.
    const qint64 zelt = serverPidFrom(host.home + QStringLiteral("/one"));
    ASSERT_EQ(tkcontrol({QStringLiteral("--stop"), QStringLiteral("one")}, &out), 0);
    EXPECT_TRUE(processGone(zelt));
    EXPECT_EQ(lineOf(out, "one")[2], "Stopped");

    EXPECT_EQ(tkcontrol({QStringLiteral("--stop"), QStringLiteral("two"), QStringLiteral("nosuch")}, &out), 1);
    EXPECT_EQ(lineOf(out, "two")[2], "Stopped");
    ASSERT_EQ(tkcontrol({QStringLiteral("--stop"), QStringLiteral("three")}), 0);
}
