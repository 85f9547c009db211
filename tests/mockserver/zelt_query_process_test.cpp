// The built zelt answering a real query client: Debian's quakestat, in both protocols.
#include <gtest/gtest.h>

#include <csignal>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "tests/free_port.h"

namespace {

// One zelt, killed by its pid when the test ends with it still running.
class QueriedZelt {
public:
    explicit QueriedZelt(const QStringList& args)
    {
        m_process.start(QStringLiteral(ZELT_PATH), args);
        m_process.waitForStarted(10000);
    }
    ~QueriedZelt()
    {
        if (running()) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running && m_process.processId() > 0; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

QList<QByteArray> quakestat(const QString& type, quint16 port)
{
    QProcess p;
    p.start(QStringLiteral("quakestat"), {type, QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-raw"),
                                          QStringLiteral(","), QStringLiteral("-P"), QStringLiteral("-R"),
                                          QStringLiteral("-retry"), QStringLiteral("2"), QStringLiteral("-interval"),
                                          QStringLiteral("0.3")});
    p.waitForFinished(20000);
    return p.readAllStandardOutput().split('\n');
}

// quakestat's lines once zelt answers: the start of a server takes a moment.
QList<QByteArray> firstAnswer(const QString& type, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    QList<QByteArray> lines;
    do {
        lines = quakestat(type, port);
        if (lines.value(0).split(',').size() > 4)
            break;
        QThread::msleep(200);
    } while (timer.elapsed() < 15000);
    return lines;
}

bool haveQuakestat()
{
    return !QStandardPaths::findExecutable(QStringLiteral("quakestat")).isEmpty();
}

}  // namespace

TEST(ZeltQuery, QuakestatReadsWhatZeltReports)
{
    if (!haveQuakestat())
        GTEST_SKIP() << "quakestat (Debian's qstat) is not installed";
    const struct {
        const char* type;
        QStringList args;  // the port option is added
        QByteArray portOption;
        QByteArray server;  // name, map, limit, players as quakestat shows them
        bool isPrivate;
        int playerLines;
    } cases[] = {
        {"-a2s", {"-players", "3", "-maxplayers", "12", "+map", "de_dust", "-hostname", "Two words"}, "-port",
         "Two words,de_dust,12,3", false, 3},
        {"-a2s", {"-console", "-game", "cstrike", "-password", "+maxplayers", "20", "-players", "0"}, "+port",
         "Zelt test server,zelt_arena,20,0", true, 0},
        {"-q3s", {"-game", "q3", "-players", "2", "-maxplayers", "10", "+map", "q3dm17", "-hostname", "Q"}, "+set net_port",
         "Q,q3dm17,10,2", false, 2},
        {"-q3s", {"-game", "q3", "+sv_password", "x"}, "-port", "Zelt test server,zelt_arena,16,0", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const quint16 port = freePort();
        QStringList args = c.args;
        args << QString::fromLatin1(c.portOption).split(QLatin1Char(' ')) << QString::number(port);
        QueriedZelt zelt(args);
        ASSERT_TRUE(zelt.running());
        const QList<QByteArray> lines = firstAnswer(QLatin1String(c.type), port);
        const QByteArray address = "127.0.0.1:" + QByteArray::number(port);
        const QByteArray type = QByteArray(c.type + 1).toUpper();
        ASSERT_TRUE(lines.value(0).startsWith(type + ',' + address + ',' + c.server + ','))
            << lines.join('\n').constData();
        // quakestat names the private flag of either protocol, and leaves a public one out of A2S.
        const QByteArray privateRule = type == "A2S" ? "password=1" : "g_needpass=1";
        EXPECT_EQ(lines.value(1).split(',').contains(privateRule), c.isPrivate) << lines.value(1).constData();
        int players = 0;
        for (qsizetype i = 2; i < lines.size(); ++i)
            players += lines.at(i).startsWith("Player ") ? 1 : 0;
        EXPECT_EQ(players, c.playerLines) << lines.join('\n').constData();
    }
}

TEST(ZeltQuery, FreezeStopsTheAnswersAndOnlyASignalEndsIt)
{
    if (!haveQuakestat())
        GTEST_SKIP() << "quakestat (Debian's qstat) is not installed";
    const quint16 port = freePort();
    QueriedZelt zelt({QStringLiteral("-port"), QString::number(port), QStringLiteral("-freeze-after"), QStringLiteral("2")});
    ASSERT_TRUE(firstAnswer(QStringLiteral("-a2s"), port).value(0).contains(",Zelt test server,"));
    QElapsedTimer timer;
    timer.start();
    QByteArray line;
    do {
        line = quakestat(QStringLiteral("-a2s"), port).value(0);
    } while (line.contains(",Zelt test server,") && timer.elapsed() < 20000);
    EXPECT_FALSE(line.contains(",Zelt test server,")) << "still answering";
    EXPECT_FALSE(zelt.process().waitForFinished(500));
    EXPECT_TRUE(zelt.running());
    ::kill(static_cast<pid_t>(zelt.process().processId()), SIGTERM);
    ASSERT_TRUE(zelt.process().waitForFinished(5000));
    EXPECT_EQ(zelt.process().exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(zelt.process().readAllStandardError().contains("frozen"));
}

TEST(ZeltQuery, CrashAfterEndsWithCodeThree)
{
    QueriedZelt zelt({QStringLiteral("-port"), QString::number(freePort()), QStringLiteral("-crash-after"), QStringLiteral("0.5")});
    ASSERT_TRUE(zelt.process().waitForFinished(15000));
    EXPECT_EQ(zelt.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zelt.process().exitCode(), 3);
}

TEST(ZeltQuery, PortInUseLeavesItRunningAndSaysWhy)
{
    const quint16 port = freePort();
    QueriedZelt first({QStringLiteral("-port"), QString::number(port)});
    if (haveQuakestat())
        ASSERT_TRUE(firstAnswer(QStringLiteral("-a2s"), port).value(0).contains(",Zelt test server,"));
    else
        QThread::msleep(1000);
    QueriedZelt second({QStringLiteral("-port"), QString::number(port), QStringLiteral("-players"), QStringLiteral("x")});
    EXPECT_FALSE(second.process().waitForFinished(1500));
    const QByteArray errors = second.process().readAllStandardError();
    EXPECT_TRUE(errors.contains("zelt: -players x: not a number from 0 to 255\n")) << errors.constData();
    EXPECT_TRUE(errors.contains("zelt: cannot answer queries on 127.0.0.1 port " + QByteArray::number(port) + ": "))
        << errors.constData();
}
