// tkcontrol --update with the real programs: ten servers keep running while their supervisors
// move to a new program, and a panel killed during an update leaves no server alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/text/text_files.h"
#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

qint64 supervisorPidFrom(const QString& folder)
{
    return readAll(folder + QStringLiteral("/Tallowick.PID")).split('\r').first().toLongLong();
}

// Live supervisors running the program of `home`, the old file or the new one (a supervisor
// works in its server's folder, so only its program tells which host it belongs to).
QList<qint64> supervisorsOf(const QString& home)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || processGone(pid))
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        exe.remove(QStringLiteral(" (deleted)"));
        if (exe == home + QStringLiteral("/tallowick"))
            found << pid;
    }
    return found;
}

// A home folder as installed: tkcontrol and tallowick side by side, the instance folders below.
// The update replaces this tallowick, never the built one.
struct UpdateHost : IsolatedHost {
    QString home;
    QStringList names;
    ServerCleanup cleanup;

    UpdateHost()
    {
        home = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/home");
        QDir().mkpath(home);
        for (const char* program : {"tallowick", "tkcontrol"})
            QFile::copy(binDir() + QLatin1Char('/') + QLatin1String(program), home + QLatin1Char('/') + QLatin1String(program));
        // Headless supervisors that look for the signal every 200 ms.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TALLOWICK_TEST_SCHEDULE_TICK_MS"), QStringLiteral("200"));
    }
    ~UpdateHost()
    {
        for (const QString& name : names)
            cleanup.add(supervisorPidFrom(folder(name)));
    }
    QString folder(const QString& name) const { return home + QLatin1Char('/') + name; }
    void instances(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("inst%1").arg(i);
            QDir().mkpath(folder(name));
            writeFile(folder(name) + QStringLiteral("/wwwconfig.cfg"),
                      "Run " + QFile::encodeName(binDir()) + "/zelt -port " + QByteArray::number(freePort()) + "\r\n");
            writeSettings(folder(name), {{4, "1"}});  // the log file
            names << name;
        }
    }
    QProcess* panel(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(home + QStringLiteral("/tkcontrol"), QStringList{QStringLiteral("--home"), home} + args);
        return p;
    }
    int tkcontrol(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        std::unique_ptr<QProcess> p(panel(args));
        p->waitForFinished(60000);
        if (out)
            *out = p->readAllStandardOutput();
        if (err)
            *err = p->readAllStandardError();
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // Every instance started at once and its zelt up.
    void startAll()
    {
        QByteArray out;
        ASSERT_EQ(tkcontrol(QStringList{QStringLiteral("--start")} + names, &out), 0) << out.constData();
        for (const QString& name : names) {
            ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder(name)) > 0; })) << name.toStdString();
            cleanup.add(serverPidFrom(folder(name)));
            cleanup.add(supervisorPidFrom(folder(name)));
        }
    }
    // One supervisor per instance and no other, each on the server it had.
    bool supervisedOnce(const std::map<QString, qint64>& servers)
    {
        QList<qint64> named;
        for (const QString& name : names) {
            const qint64 server = servers.at(name);
            if (serverPidFrom(folder(name)) != server || processGone(server))
                return false;
            named << supervisorPidFrom(folder(name));
        }
        QList<qint64> running = supervisorsOf(home);
        std::sort(named.begin(), named.end());
        std::sort(running.begin(), running.end());
        return named == running;
    }
    // What a failed check saw.
    std::string seen()
    {
        QString text = QStringLiteral("supervisors:");
        for (const qint64 pid : supervisorsOf(home))
            text += QLatin1Char(' ') + QString::number(pid);
        for (const QString& name : names)
            text += QStringLiteral("\n%1: Tallowick.PID %2, server %3\n").arg(name).arg(supervisorPidFrom(folder(name))).arg(serverPidFrom(folder(name)))
                + QString::fromLocal8Bit(readAll(folder(name) + QStringLiteral("/Tallowick.log")));
        return text.toStdString();
    }
};

// A copy of the built supervisor as the new program: another file, the same code.
QString newProgram(const UpdateHost& host)
{
    const QString path = host.root.path() + QStringLiteral("/tallowick-new");
    QFile::copy(binDir() + QStringLiteral("/tallowick"), path);
    return path;
}

}  // namespace

TEST(UpdateProcess, TenInstancesMoveToTheNewProgramWhileEveryServerRuns)
{
    UpdateHost host;
    host.instances(10);
    host.startAll();
    std::map<QString, qint64> servers;
    std::map<QString, QByteArray> started;
    std::map<QString, QByteArray> wwwconfig;
    for (const QString& name : host.names) {
        servers[name] = serverPidFrom(host.folder(name));
        started[name] = startTimeOf(servers[name]);
        wwwconfig[name] = readAll(host.folder(name) + QStringLiteral("/wwwconfig.cfg"));
    }
    const qint64 oldProgram = inodeOf(host.home + QStringLiteral("/tallowick"));

    QByteArray out;
    QByteArray err;
    ASSERT_EQ(host.tkcontrol({QStringLiteral("--update"), newProgram(host)}, &out, &err), 0) << out.constData() << err.constData();
    EXPECT_TRUE(out.contains("Upgrade Complete\n")) << out.constData();
    const qint64 program = inodeOf(host.home + QStringLiteral("/tallowick"));
    ASSERT_NE(program, oldProgram);

    ASSERT_TRUE(waitFor([&] { return host.supervisedOnce(servers); }, 10000)) << host.seen();
    for (const QString& name : host.names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = host.folder(name);
        const qint64 supervisor = supervisorPidFrom(folder);
        host.cleanup.add(supervisor);
        EXPECT_EQ(inodeOf(QStringLiteral("/proc/%1/exe").arg(supervisor)), program);
        EXPECT_EQ(startTimeOf(servers[name]), started[name]);
        EXPECT_EQ(readAll(folder + QStringLiteral("/wwwconfig.cfg")), wwwconfig[name]);
    }

    // The resumed supervisor is in control: a killed server is started again.
    const QString first = host.names.first();
    ::kill(static_cast<pid_t>(servers[first]), SIGKILL);
    qint64 next = 0;
    EXPECT_TRUE(waitFor([&] {
        next = serverPidFrom(host.folder(first));
        return next > 0 && next != servers[first] && !processGone(next);
    }, 20000)) << readAll(host.folder(first) + QStringLiteral("/Tallowick.log")).constData();
    host.cleanup.add(next);

    EXPECT_EQ(host.tkcontrol(QStringList{QStringLiteral("--stop")} + host.names), 0);
}

TEST(UpdateProcess, APanelKilledAtAnyStepLeavesEveryServerSupervisedOnce)
{
    enum class Step { AfterSignal, MidHandOver, AfterCopy };
    const struct {
        const char* what;
        Step step;
    } cases[] = {
        {"after the signal", Step::AfterSignal},
        {"mid hand-over", Step::MidHandOver},
        {"after the copy", Step::AfterCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateHost host;
        host.instances(3);
        host.startAll();
        std::map<QString, qint64> servers;
        for (const QString& name : host.names)
            servers[name] = serverPidFrom(host.folder(name));
        const qint64 oldProgram = inodeOf(host.home + QStringLiteral("/tallowick"));
        const QString signal = host.home + QStringLiteral("/TKUpdate.now");
        const QString list = host.home + QStringLiteral("/update.dat");
        auto handedOver = [&] { return readLines(list).value_or(QStringList()).size() / 2; };

        std::unique_ptr<QProcess> panel(host.panel({QStringLiteral("--update"), newProgram(host)}));
        ASSERT_TRUE(panel->waitForStarted(10000));
        int held = -1;
        switch (c.step) {
        case Step::AfterSignal:
            ASSERT_TRUE(waitFor([&] { return QFile::exists(signal); }));
            break;
        case Step::MidHandOver:
            ASSERT_TRUE(waitFor([&] { return handedOver() >= 1; }));
            break;
        case Step::AfterCopy:
            // The supervisors' own lock on the signal, taken once all handed over, holds the panel
            // between its copy and the withdrawal of the signal.
            ASSERT_TRUE(waitFor([&] { return handedOver() == 3; }));
            held = ::open(QFile::encodeName(signal).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
            ASSERT_TRUE(waitFor([&] { return inodeOf(host.home + QStringLiteral("/tallowick")) != oldProgram; }));
            break;
        }
        ::kill(static_cast<pid_t>(panel->processId()), SIGKILL);
        panel->waitForFinished(5000);
        if (held >= 0)
            ::close(held);

        EXPECT_TRUE(waitFor([&] { return host.supervisedOnce(servers); }, 30000)) << host.seen();
        for (const QString& name : host.names)
            host.cleanup.add(supervisorPidFrom(host.folder(name)));
        // The next panel tells what became of an update that had begun to hand over.
        QByteArray err;
        const bool begun = c.step != Step::AfterSignal || QFile::exists(list);
        EXPECT_EQ(host.tkcontrol({QStringLiteral("--list")}, nullptr, &err), 0);
        if (begun) {
            EXPECT_TRUE(err.contains("The last update of Tallowick did not finish")) << err.constData();
        }
        EXPECT_FALSE(QFile::exists(list));
        EXPECT_EQ(host.tkcontrol(QStringList{QStringLiteral("--stop")} + host.names), 0);
    }
}
