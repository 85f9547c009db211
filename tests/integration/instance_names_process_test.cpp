// tkcontrol's command line with the real programs on a host of many instances: a thousand and
// more folders, names that are not UTF-8 or hold a line break, and a start whose server never comes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "process_fixture.h"

namespace {

struct NamesHost : IsolatedHost {
    QString home = root.path() + QStringLiteral("/home");
    NamesHost()
    {
        ::mkdir(bytesFromText(home).constData(), 0755);
        env.remove(QStringLiteral("DISPLAY"));  // headless supervisors and zelts
    }
    // A folder named with the given bytes.
    QString instance(const QByteArray& name, const QByteArray& www, bool logged = false) const
    {
        const QString folder = home + QLatin1Char('/') + textFromBytes(name);
        ::mkdir(bytesFromText(folder).constData(), 0755);
        writeFile(folder + QStringLiteral("/wwwconfig.cfg"), www);
        if (logged)
            writeSettings(folder, {{4, "1"}});  // Tallowick.log
        return folder;
    }
    struct Result {
        int status = -1;
        QByteArray out;
        QByteArray err;
        qint64 ms = 0;
    };
    Result tkcontrol(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        p.start(binDir() + QStringLiteral("/tkcontrol"), QStringList{QStringLiteral("--home"), home} + args);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError(), took.elapsed()};
    }
};

QByteArray zeltRun(int port)
{
    return "RUN " + bytesFromText(binDir()) + "/zelt -port " + QByteArray::number(port) + "\r\n";
}

QList<QByteArray> lineOf(const QByteArray& out, const QByteArray& shownName)
{
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(shownName + '\t'))
            return line.split('\t');
    return {};
}

qint64 serverPidIn(const QString& folder)
{
    return readFileBytes(folder + QStringLiteral("/PROCESS.PID")).value_or(QByteArray()).trimmed().toLongLong();
}

}  // namespace

TEST(InstanceNamesProcess, ThousandFoldersAndOddNamesAreListedStartedAndStopped)
{
    NamesHost host;
    for (int i = 0; i < 1001; ++i)
        host.instance("inst" + QByteArray::number(i).rightJustified(4, '0'), "PORT 0\r\n");
    const QString latin1 = host.instance("caf\xe9", zeltRun(27361));
    const QString newline = host.instance("new\nline", zeltRun(27362));
    ServerCleanup cleanup;

    NamesHost::Result r = host.tkcontrol({QStringLiteral("--list")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out.count('\n'), 1003);
    EXPECT_EQ(lineOf(r.out, "inst0000").value(2), "Stopped");
    EXPECT_EQ(lineOf(r.out, "inst1000").value(2), "Stopped");
    EXPECT_EQ(lineOf(r.out, "caf\\xe9").value(2), "Stopped");
    EXPECT_EQ(lineOf(r.out, "new\\nline").value(2), "Stopped");
    EXPECT_FALSE(r.out.contains("caf\xe9") || r.out.contains("new\nline"));

    // Each named as --list shows it: the escapes name the folder's own bytes.
    r = host.tkcontrol({QStringLiteral("--start"), QStringLiteral("caf\\xe9"), QStringLiteral("new\\nline/")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    for (const QString& folder : {latin1, newline}) {
        const qint64 server = serverPidIn(folder);
        ASSERT_GT(server, 0);
        cleanup.add(server);
        // The supervisor's PID file names the folder on one line.
        const std::optional<QStringList> pidLines = readLines(folder + QStringLiteral("/Tallowick.PID"));
        ASSERT_TRUE(pidLines);
        EXPECT_EQ(pidLines->size(), 2);
    }
    const QList<QByteArray> started = lineOf(r.out, "caf\\xe9");
    ASSERT_EQ(started.size(), 7) << r.out.constData();
    EXPECT_EQ(started[2], "Running");
    EXPECT_EQ(started[4].toLongLong(), serverPidIn(latin1));
    EXPECT_EQ(started[5], "27361");

    r = host.tkcontrol({QStringLiteral("--list"), QStringLiteral("--json")});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("{\"name\": \"caf\\udce9\", \"enabled\": true, \"state\": \"Running\""));
    EXPECT_TRUE(r.out.contains("{\"name\": \"new\\u000aline\", \"enabled\": true, \"state\": \"Running\""));
    EXPECT_FALSE(r.out.contains("999999"));

    const qint64 latinServer = serverPidIn(latin1);
    const qint64 newlineServer = serverPidIn(newline);
    r = host.tkcontrol({QStringLiteral("--stop"), QStringLiteral("CAF\\xe9"), newline});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(processGone(latinServer));
    EXPECT_TRUE(processGone(newlineServer));
    EXPECT_EQ(lineOf(r.out, "new\\nline").value(2), "Stopped");
}

TEST(InstanceNamesProcess, StartWithoutARunLineFailsWithinTheWaitAndSaysWhy)
{
    NamesHost host;
    const QString folder = host.instance("norun", "PORT 0\r\n", true);
    ServerCleanup cleanup;
    const NamesHost::Result r = host.tkcontrol({QStringLiteral("--wait"), QStringLiteral("4"), QStringLiteral("--start"), QStringLiteral("norun")});
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.ms, 15000);
    EXPECT_TRUE(r.err.startsWith("tkcontrol: norun not running after 4 s: its supervisor runs, no server "
                                 "(wwwconfig.cfg holds no RUN line); last log entry: "))
        << r.err.constData();
    const QList<QByteArray> line = lineOf(r.out, "norun");
    ASSERT_EQ(line.size(), 7) << r.out.constData();
    EXPECT_EQ(line[2], "Running");
    EXPECT_EQ(line[4], "-");
    EXPECT_EQ(host.tkcontrol({QStringLiteral("--stop"), QStringLiteral("norun")}).status, 0);
    EXPECT_EQ(serverPidIn(folder), 0);
}
