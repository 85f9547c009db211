// --help and --version of the programs: answered on standard output, touching nothing.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "process_fixture.h"

namespace {

struct InfoCase {
    const char* program;
    const char* argument;
    const char* firstLine;
    const char* alsoSays;
};

const InfoCase kInfoCases[] = {
    {"tallowick", "--help", "Usage: tallowick [--headless] [options] [server command line]",
     "tallowick /L1 /usr/games/openarena-server +set dedicated 1 +set net_port 27960 +map oa_dm1"},
    {"tallowick", "-h", "Usage: tallowick [--headless] [options] [server command line]", "share/doc/tallowick/README.md"},
    {"tallowick", "--version", "tallowick 0.95b", "MIT licence"},
    {"tallowick", "-V", "tallowick 0.95b", "Qt 6."},
    {"zelt", "--help", "Usage: zelt [any command line]", "man zelt"},
    {"zelt", "-h", "Usage: zelt [any command line]", "TALLOWICK_ZELT_ECHO"},
    {"zelt", "--version", "zelt 0.95b", "MIT licence"},
    {"zelt", "-V", "zelt 0.95b", "Qt 6."},
    {"tkcontrol", "--help", "Usage: tkcontrol [--home FOLDER] [/START]", "man tkcontrol"},
    {"tkcontrol", "--version", "tkcontrol 0.95b", "MIT licence"},
};

}  // namespace

TEST(ProgramInfo, HelpAndVersionAnswerAndTouchNothing)
{
    for (const InfoCase& c : kInfoCases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("cwd"));
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessEnvironment(host.env);
        p.start(binDir() + QLatin1Char('/') + QLatin1String(c.program), {QLatin1String(c.argument)});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(out.startsWith(QByteArray(c.firstLine) + "\n")) << out.constData();
        EXPECT_TRUE(out.contains(c.alsoSays)) << out.constData();
        EXPECT_EQ(p.readAllStandardError(), QByteArray());
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        EXPECT_FALSE(QFile::exists(host.registryPath()));
    }
}

// Anything but a lone --help or --version is a server command line, as it always was.
TEST(ProgramInfo, HelpAfterAnOptionIsAServerCommandLine)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--headless"), QStringLiteral("/L1"), QStringLiteral("--help")},
                                    QStringList{QStringLiteral("--headless"), QStringLiteral("--version")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        IsolatedHost host;
        const QString folder = host.makeInstance(QStringLiteral("instance"));
        SupervisorProcess tk(folder, host.env);
        tk.start(args);
        const QByteArray unable = "Unable to start " + args.last().toUtf8() + " Please check command line";
        ASSERT_TRUE(waitFor([&] { return tk.output().contains(unable); })) << tk.output().constData();
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tallowick.cfg")));
        ASSERT_TRUE(tk.stopWith(SIGTERM));
        EXPECT_EQ(tk.exitCode(), 0);
    }
}

TEST(ProgramInfo, ZeltShowsHelpGivenWithOtherArguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLOWICK_ZELT_ECHO"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(binDir() + QStringLiteral("/zelt"), {QStringLiteral("-port"), QStringLiteral("1"), QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(waitFor([&] {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
        return out.contains("-port 1 --help") || p.state() != QProcess::Running;
    }, 10000)) << out.constData();
    EXPECT_TRUE(out.startsWith("zelt started")) << out.constData();
    EXPECT_EQ(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished(5000);
}
