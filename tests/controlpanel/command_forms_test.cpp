// tkcontrol's command-line forms against a fake: escapes, the JSON list, and what --start waits for.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/text/byte_text.h"
#include "controlpanel/core/command_forms.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

namespace {

struct Forms : PanelHome {
    QString out;
    QString err;
    int act(InstanceAction action, const QStringList& names, int timeoutMs = 300)
    {
        out.clear();
        err.clear();
        table.scanFolders();
        table.readInstances();
        QTextStream o(&out);
        QTextStream e(&err);
        ActionWait wait;
        wait.timeoutMs = timeoutMs;
        wait.pollMs = 10;
        wait.sleep = [this](int) { onWait(); };
        wait.workingFolder = home();
        return actOnInstances(table, fake, action, names, wait, o, e);
    }
    std::function<void()> onWait = [] {};
};

}  // namespace

TEST(TerminalText, ControlsAndForeignBytesAreEscapedAndComeBack)
{
    const struct {
        QByteArray name;
        const char* shown;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xe9", "caf\\xe9"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"new\nline\ttab\rcr", "new\\nline\\ttab\\rcr"},
        {"\x1b[31mred", "\\e[31mred"},
        {"back\\slash", "back\\\\slash"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {"c1\xc2\x9b", "c1\\xc2\\x9b"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.constData());
        const QString shown = terminalText(textFromBytes(c.name));
        EXPECT_EQ(shown.toUtf8(), QByteArray(c.shown));
        EXPECT_EQ(bytesFromText(textFromTerminal(shown)), c.name);
    }
}

TEST(ListForm, LinesAndJsonShowTheSameTableWithoutSentinels)
{
    Forms f;
    f.running(QStringLiteral("up"), 700);
    writeFile(f.folder(QStringLiteral("up")) + QStringLiteral("/wwwconfig.cfg"), "RUN zelt -port 27015\r\n");
    writeFile(f.folder(QStringLiteral("up")) + QStringLiteral("/PROCESS.PID"), "701\r\n");
    f.fake.alivePids.insert(701);
    f.make(textFromBytes("caf\xe9\ttab"));
    // A supervisor whose PID file names the reserved pid: running by its lock alone, no pid shown.
    f.make(QStringLiteral("reserved"));
    f.pidFile(QStringLiteral("reserved"), kReservedPid);
    f.fake.running.insert(kReservedPid);
    f.fake.lockHolders[f.folder(QStringLiteral("reserved"))] = 800;
    writeFile(f.folder(QStringLiteral("reserved")) + QStringLiteral("/PROCESS.PID"), "999\r\n");  // gone
    f.table.scanFolders();
    f.table.readInstances();

    QString text;
    QTextStream out(&text);
    EXPECT_EQ(listInstances(f.table, f.fake, false, out), 0);
    EXPECT_EQ(text, QStringLiteral("caf\\xe9\\ttab\tEnabled\tStopped\t-\t-\t-\t-\n"
                                   "reserved\tEnabled\tRunning\t800\t-\t-\t-\n"
                                   "up\tEnabled\tRunning\t700\t701\t27015\tzelt -port 27015\n"));

    text.clear();
    EXPECT_EQ(listInstances(f.table, f.fake, true, out), 0);
    QJsonParseError error;
    const QJsonArray rows = QJsonDocument::fromJson(text.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("name")).toString(), QString::fromUtf16(u"caf\xdce9\ttab"));
    EXPECT_EQ(rows[1].toObject().value(QStringLiteral("supervisor_pid")).toInteger(), 800);
    EXPECT_TRUE(rows[1].toObject().value(QStringLiteral("server_pid")).isNull());
    const QJsonObject up = rows[2].toObject();
    EXPECT_EQ(up.value(QStringLiteral("state")).toString(), QStringLiteral("Running"));
    EXPECT_TRUE(up.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(up.value(QStringLiteral("supervisor_pid")).toInteger(), 700);
    EXPECT_EQ(up.value(QStringLiteral("server_pid")).toInteger(), 701);
    EXPECT_EQ(up.value(QStringLiteral("port")).toInteger(), 27015);
    EXPECT_EQ(up.value(QStringLiteral("command_line")).toString(), QStringLiteral("zelt -port 27015"));
}

TEST(StartForm, RunningMeansTheServerRuns)
{
    Forms f;
    f.make(QStringLiteral("one"));
    const QString serverFile = f.folder(QStringLiteral("one")) + QStringLiteral("/PROCESS.PID");
    // The supervisor comes up at once, its server a few waits later.
    int waits = 0;
    f.onWait = [&] {
        if (++waits == 1) {
            f.pidFile(QStringLiteral("one"), 500);
            f.fake.running.insert(500);
            writeFile(serverFile, "0\r\n");
        } else if (waits == 5) {
            writeFile(serverFile, "501\r\n");
            f.fake.alivePids.insert(501);
        }
    };
    EXPECT_EQ(f.act(InstanceAction::Start, {QStringLiteral("ONE/")}, 5000), 0) << f.err.toStdString();
    EXPECT_GE(waits, 5);
    EXPECT_EQ(f.out, QStringLiteral("one\tEnabled\tRunning\t500\t501\t-\t-\n"));
    EXPECT_TRUE(f.err.isEmpty());
}

TEST(StartForm, NoServerWithinTheWaitSaysWhatTheSupervisorIsAt)
{
    const struct {
        const char* name;
        bool supervisorComes;
        bool supervisorEnds;
        const char* reason;
    } cases[] = {
        {"never", false, false, "no supervisor runs (wwwconfig.cfg holds no RUN line)"},
        {"idle", true, false, "its supervisor runs, no server (wwwconfig.cfg holds no RUN line); last log entry: "
                              "01-02-2027 01:00:00 Tallowick Info: \\e[1m no command line"},
        {"ended", true, true, "its supervisor ended (wwwconfig.cfg holds no RUN line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forms f;
        const QString folder = f.make(QLatin1String(c.name));
        if (QLatin1String(c.name) == QLatin1String("idle"))
            writeFile(folder + QStringLiteral("/Tallowick.log"),
                      "01-02-2027 01:00:00 Started Tallowick\r\n01-02-2027 01:00:00 Tallowick Info: \x1b[1m no command line\r\n\r\n");
        int waits = 0;
        f.onWait = [&] {
            ++waits;
            if (c.supervisorComes && waits == 1) {
                f.pidFile(QLatin1String(c.name), 500);
                f.fake.running.insert(500);
            }
            if (c.supervisorEnds && waits == 3)
                f.fake.running.erase(500);
        };
        EXPECT_EQ(f.act(InstanceAction::Start, {QLatin1String(c.name)}, c.supervisorEnds ? 60000 : 200), 1);
        EXPECT_TRUE(f.err.startsWith(QLatin1String(c.name) + QStringLiteral(" not running after "))
                    || f.err.startsWith(QStringLiteral("tkcontrol: ") + QLatin1String(c.name) + QStringLiteral(" not running after ")))
            << f.err.toStdString();
        EXPECT_TRUE(f.err.endsWith(QStringLiteral(" s: ") + QLatin1String(c.reason) + QLatin1Char('\n'))) << f.err.toStdString();
        EXPECT_FALSE(f.out.contains(QString::number(kReservedPid)));
        if (c.supervisorEnds)
            EXPECT_LT(waits, 100);  // gave up once the supervisor was gone, not at the end of the wait
    }
}

TEST(StartForm, UnknownAndAmbiguousNamesFail)
{
    Forms f;
    f.make(QStringLiteral("Zelt"));
    f.make(QStringLiteral("zelt"));
    f.make(textFromBytes("caf\xe9"));
    EXPECT_EQ(f.act(InstanceAction::Disable, {QStringLiteral("ZELT"), QStringLiteral("nosuch\x1b"), QStringLiteral("caf\\xe9")}), 1);
    EXPECT_EQ(f.err, QStringLiteral("tkcontrol: ZELT is ambiguous: Zelt, zelt\ntkcontrol: no instance folder nosuch\\e\n"));
    EXPECT_EQ(f.out, QStringLiteral("caf\\xe9\tDisabled\tStopped\t-\t-\t-\t-\n"));
}
