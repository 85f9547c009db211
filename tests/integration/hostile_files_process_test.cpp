// The real supervisor among odd and hostile files: FIFOs, links of other users, 8-bit bytes,
// passwords on the server's command line.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "process_fixture.h"
#include "tests/file_rights.h"

namespace {

// A fresh settings file with the log flag (line 4) set.
const QByteArray kLoggedSettings =
    "0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n5\r\n0\r\n\r\nyou@example.com\r\n\r\n\r\n\r\n"
    "0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n";

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString zelt()
{
    return binDir() + QStringLiteral("/zelt");
}

}  // namespace

// Each of the files opened by the supervisor, as a FIFO: opening one would block for good, deaf
// to SIGTERM. It is refused once, the server still runs, and SIGTERM still ends everything.
TEST(HostileFiles, FifoInPlaceOfAnyFileNeitherBlocksNorStopsSupervision)
{
    for (const char* name : {"Tallowick.log", "console.log", "wwwconfig.cfg", "tallowick.cfg"}) {
        SCOPED_TRACE(name);
        IsolatedHost host;
        host.env.insert(QStringLiteral("TALLOWICK_ZELT_ECHO"), QStringLiteral("1"));
        const QString folder = host.makeInstance(QStringLiteral("fifo"));
        const QString fifo = folder + QLatin1Char('/') + QLatin1String(name);
        if (QLatin1String(name) != QLatin1String("tallowick.cfg"))
            writeBytes(folder + QStringLiteral("/tallowick.cfg"), kLoggedSettings);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        SupervisorProcess tk(folder, host.env);
        tk.start({QStringLiteral("--headless"), zelt(), QStringLiteral("-game"), QStringLiteral("fifo")});
        const QByteArray refused = QFile::encodeName(fifo) + " left alone: a FIFO";
        ASSERT_TRUE(waitFor([&] { return tk.output().contains(refused) && serverPidFrom(folder) > 0; }))
            << tk.output().constData();
        const qint64 server = serverPidFrom(folder);

        ASSERT_TRUE(tk.stopWith(SIGTERM)) << tk.output().constData();
        EXPECT_EQ(tk.exitCode(), 0);
        EXPECT_TRUE(waitFor([&] { return processGone(server); }));
        const QByteArray out = tk.output();
        EXPECT_EQ(out.count(refused), 1) << out.constData();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// The saved command line holds an rcon password in Latin-1: the server gets its bytes, the log
// and the terminal show stars. Without XDG_RUNTIME_DIR neither program prints Qt's warning.
TEST(HostileFiles, PasswordsReachTheServerButNeverTheLog)
{
    IsolatedHost host;
    host.env.insert(QStringLiteral("TALLOWICK_ZELT_ECHO"), QStringLiteral("1"));
    host.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    host.env.insert(QStringLiteral("TMPDIR"), host.root.path());
    const QString folder = host.makeInstance(QStringLiteral("secret"));
    writeBytes(folder + QStringLiteral("/tallowick.cfg"), kLoggedSettings);
    const QByteArray www = "PORT 0\r\nUSER admin p\xE4ss 2047\r\nRUN " + QFile::encodeName(zelt())
                           + " -game secret +set rcon_password s\xE9kr\xE9t +sv_password \"two words\"\r\n";
    writeBytes(folder + QStringLiteral("/wwwconfig.cfg"), www);

    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless")});
    const QString console = folder + QStringLiteral("/console.log");
    ASSERT_TRUE(waitFor([&] { return readAll(console).contains("Fake server now running."); })) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));

    EXPECT_TRUE(readAll(console).contains("+set rcon_password s\xE9kr\xE9t +sv_password two words")) << readAll(console).constData();
    const QByteArray log = readAll(folder + QStringLiteral("/Tallowick.log"));
    const QByteArray out = tk.output();
    for (const QByteArray& shown : {log, out}) {
        EXPECT_FALSE(shown.contains("kr\xE9t")) << shown.constData();
        EXPECT_FALSE(shown.contains("two words")) << shown.constData();
        EXPECT_TRUE(shown.contains("+set rcon_password ******** +sv_password ********")) << shown.constData();
    }
    EXPECT_EQ(readAll(folder + QStringLiteral("/wwwconfig.cfg")), www);
    EXPECT_FALSE(out.contains("XDG_RUNTIME_DIR")) << out.constData();
    EXPECT_FALSE(readAll(console).contains("XDG_RUNTIME_DIR")) << readAll(console).constData();
}

// As root in a folder another user owns, that user's links must not make us write where they
// could not: a log link to a root-only file, a dangling console.log into a root-only folder.
TEST(HostileFiles, LinksOfAnotherUserAreNotWrittenThrough)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "only root can give a link to another user";
    IsolatedHost host;
    const QString folder = host.makeInstance(QStringLiteral("foreign"));
    const QString rootOnly = host.root.path() + QStringLiteral("/root-only");
    ASSERT_TRUE(QDir().mkdir(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    writeBytes(rootOnly + QStringLiteral("/shadow"), "root:keep\n");
    writeBytes(folder + QStringLiteral("/tallowick.cfg"), kLoggedSettings);
    const struct { const char* link; QString target; } links[] = {
        {"Tallowick.log", rootOnly + QStringLiteral("/shadow")},
        {"console.log", rootOnly + QStringLiteral("/created")},
    };
    for (const auto& l : links) {
        const QByteArray link = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(l.link));
        ASSERT_EQ(::symlink(QFile::encodeName(l.target).constData(), link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), otherUserId(), otherUserId()), 0);
    }

    SupervisorProcess tk(folder, host.env);
    tk.start({QStringLiteral("--headless"), zelt(), QStringLiteral("-game"), QStringLiteral("foreign")});
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(folder) > 0; })) << tk.output().constData();
    ASSERT_TRUE(tk.stopWith(SIGTERM));

    const QByteArray out = tk.output();
    for (const auto& l : links)
        EXPECT_EQ(out.count(QFile::encodeName(folder) + '/' + l.link + " left alone: a link owned by another user"), 1)
            << out.constData();
    EXPECT_EQ(readAll(rootOnly + QStringLiteral("/shadow")), "root:keep\n");
    EXPECT_FALSE(QFileInfo::exists(rootOnly + QStringLiteral("/created")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Tallowick.log")).isSymLink());
}
