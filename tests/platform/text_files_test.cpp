// File helpers and argument joining.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include "common/text/arguments.h"
#include "common/text/text_files.h"
#include "tests/file_rights.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(FindFile, PrefersExactNameThenAnyCase)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_EQ(findFile(d, QStringLiteral("Tallowick.PID")), d + QStringLiteral("/Tallowick.PID"));
    ASSERT_TRUE(writeFile(d + QStringLiteral("/tallowick.pid"), "1\r\n").ok());
    EXPECT_EQ(findFile(d, QStringLiteral("Tallowick.PID")), d + QStringLiteral("/tallowick.pid"));
    EXPECT_TRUE(fileExistsNoCase(d, QStringLiteral("TALLOWICK.pid")));
    ASSERT_TRUE(writeFile(d + QStringLiteral("/Tallowick.PID"), "2\r\n").ok());
    EXPECT_EQ(findFile(d, QStringLiteral("Tallowick.PID")), d + QStringLiteral("/Tallowick.PID"));
}

TEST(ReadLines, EveryLineEndEndsALine)
{
    QTemporaryDir dir;
    const struct { const char* bytes; QStringList want; } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nc", {"a", "", "c"}},
        {"\r\n", {""}},
        {"", {}},
        {"x\ry\r\n", {"x", "y"}},
        {"80\rUSER a\r\rz", {"80", "USER a", "", "z"}},
        {"\n\r", {"", ""}},
    };
    const QString path = dir.path() + QStringLiteral("/f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(writeFile(path, c.bytes).ok());
        EXPECT_EQ(readLines(path), c.want);
    }
    FileStatus status;
    EXPECT_FALSE(readLines(dir.path() + QStringLiteral("/missing"), &status));
    EXPECT_TRUE(status.missing());
}

// Bytes that are no UTF-8 (Latin-1, stray continuation bytes, overlong forms, encoded
// surrogates) come back as they went in; UTF-8 is read as the text it is.
TEST(ByteText, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QByteArray cases[] = {
        all, "p\xE4ss\xFF", "\xC3\xA9t\xC3\xA9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "a\xF0\x9F\x98\x80z",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(bytesFromText(textFromBytes(bytes)), bytes);
    }
    EXPECT_EQ(textFromBytes("\xC3\xA9t\xC3\xA9"), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(bytesFromText(QString::fromUtf8("\xE2\x82\xAC")), QByteArray("\xE2\x82\xAC"));

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/cfg");
    ASSERT_TRUE(writeFile(path, all + "\r\n").ok());
    const std::optional<QStringList> lines = readLines(path);
    ASSERT_TRUE(lines);
    ASSERT_TRUE(writeFileAtomically(path, crlfLines(*lines), FileMode::Private).ok());
    QByteArray want = all;
    want.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    EXPECT_EQ(contents(path), want + "\r\n");
}

TEST(WriteFileAtomically, SetsTheModeAndKeepsTheOldFileOnFailure)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tallowick.cfg");
    ASSERT_TRUE(writeFile(path, "old\r\n").ok());
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(writeFileAtomically(path, "new\r\n", FileMode::Private).ok());
    EXPECT_EQ(contents(path), "new\r\n");
    EXPECT_EQ(modeOf(path), 0600u);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_TRUE(writeFileAtomically(path, "newer\r\n", FileMode::Shared).ok());
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder in the file's place is left alone; nothing is left behind.
    const QString folder = dir.path() + QStringLiteral("/adir");
    ASSERT_TRUE(QDir().mkdir(folder));
    const FileStatus status = writeFileAtomically(folder, "x", FileMode::Private);
    EXPECT_EQ(status.refused, QStringLiteral("a folder"));
    EXPECT_TRUE(status.announce);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Files without secrets follow the umask; files with secrets are 0600 whatever it is.
TEST(WriteFileAtomically, NewFilesFollowTheUmask)
{
    QTemporaryDir dir;
    const mode_t old = ::umask(077);
    const QString shared = dir.path() + QStringLiteral("/Tallowick.PID");
    const QString log = dir.path() + QStringLiteral("/Tallowick.log");
    const QString secret = dir.path() + QStringLiteral("/tallowick.cfg");
    const bool written = writeFileAtomically(shared, "1\r\n", FileMode::Shared).ok() && appendToFile(log, "x\r\n").ok();
    ::umask(022);
    const bool secretWritten = writeFileAtomically(secret, "1\r\n", FileMode::PrivateWhenNew).ok();
    ::umask(old);
    ASSERT_TRUE(written && secretWritten);
    EXPECT_EQ(modeOf(shared), 0600u);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(secret), 0600u);
}

// A link of our own user (or root) is followed: the save replaces its target, in the target's
// folder, and the link stays. Appends go to the target as well, a dangling link's included.
TEST(InstanceFiles, OwnLinksAreFollowedAndKept)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/real.cfg");
    const QString link = dir.path() + QStringLiteral("/tallowick.cfg");
    ASSERT_TRUE(writeFile(target, "old\r\n").ok());
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_EQ(::symlink("../" + QFile::encodeName(QFileInfo(elsewhere.path()).fileName()) + "/real.cfg",
                        QFile::encodeName(link).constData()), 0);

    EXPECT_EQ(readLines(link), QStringList{QStringLiteral("old")});
    ASSERT_TRUE(writeFileAtomically(link, "new\r\n", FileMode::PrivateWhenNew).ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new\r\n");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    const QString logLink = dir.path() + QStringLiteral("/console.log");
    const QString logTarget = elsewhere.path() + QStringLiteral("/console.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(logTarget).constData(), QFile::encodeName(logLink).constData()), 0);
    ASSERT_TRUE(appendToFile(logLink, "a\r\n").ok());
    const int fd = openForAppend(logLink);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "b\r\n", 3), 3);
    ::close(fd);
    EXPECT_EQ(contents(logTarget), "a\r\nb\r\n");
}

// A link owned by another user is never followed: as root in a folder of that user, it would
// make us write a file of our choosing.
TEST(InstanceFiles, LinksOfOtherUsersAreRefused)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "only root can give a link to another user";
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/root-only");
    ASSERT_TRUE(writeFile(target, "keep\r\n").ok());
    const QString dangling = elsewhere.path() + QStringLiteral("/never");
    const struct { const char* name; QString to; } links[] = {{"Tallowick.log", target}, {"wwwconfig.cfg", target},
                                                              {"console.log", dangling}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.name);
        const QString link = dir.path() + QLatin1Char('/') + QLatin1String(l.name);
        ASSERT_EQ(::symlink(QFile::encodeName(l.to).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), otherUserId(), otherUserId()), 0);

        const FileStatus append = appendToFile(link, "x\r\n");
        EXPECT_TRUE(append.refused.startsWith(QStringLiteral("a link owned by another user"))) << append.refused.toStdString();
        EXPECT_TRUE(append.announce);
        EXPECT_FALSE(appendToFile(link, "x\r\n").announce);  // reported once
        EXPECT_FALSE(writeFileAtomically(link, "x\r\n", FileMode::Shared).ok());
        EXPECT_FALSE(readLines(link));
        EXPECT_LT(openForAppend(link), 0);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_EQ(contents(target), "keep\r\n");
    EXPECT_FALSE(QFileInfo::exists(dangling));
}

// A FIFO (or any other non-file) is never opened for real: the open would block for good.
TEST(InstanceFiles, FifosAreRefusedWithoutBlocking)
{
    QTemporaryDir dir;
    const QString fifo = dir.path() + QStringLiteral("/Tallowick.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FileStatus status;
    EXPECT_FALSE(readLines(fifo, &status));
    EXPECT_EQ(status.refused, QStringLiteral("a FIFO"));
    EXPECT_EQ(status.entry(fifo), fifo + QStringLiteral(" left alone: a FIFO"));
    EXPECT_EQ(appendToFile(fifo, "x").refused, QStringLiteral("a FIFO"));
    EXPECT_EQ(writeFile(fifo, "x").refused, QStringLiteral("a FIFO"));
    EXPECT_EQ(writeFileAtomically(fifo, "x", FileMode::Shared).refused, QStringLiteral("a FIFO"));
    EXPECT_LT(openForAppend(fifo), 0);
    EXPECT_FALSE(readLines(QStringLiteral("/dev/null")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 1);
}

TEST(InstanceFiles, EverySpellingGoesAndFoldersStay)
{
    QTemporaryDir dir;
    for (const char* name : {"shutdown.cmd", "SHUTDOWN.CMD", "Shutdown.Cmd"})
        ASSERT_TRUE(writeFile(dir.path() + QLatin1Char('/') + QLatin1String(name), "").ok());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ShutDown.cmd")));

    const Removal r = removeAllSpellings(dir.path(), QStringLiteral("shutdown.cmd"));
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.folderInTheWay, QStringLiteral("ShutDown.cmd"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("ShutDown.cmd")});
}

// What a rewrite killed between write and rename leaves is removed; a live rewrite's stays.
TEST(InstanceFiles, StaleTemporariesOfDeadProcessesGo)
{
    QTemporaryDir dir;
    pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const QString gone = QStringLiteral(".PROCESS.PID.tmp-%1").arg(dead);
    const QString live = QStringLiteral(".tallowick.cfg.tmp-%1").arg(::getppid());
    const QString mine = QStringLiteral(".Tallowick.PID.tmp-%1").arg(::getpid());
    for (const QString& name : {gone, live, mine, QStringLiteral(".hidden"), QStringLiteral("x.tmp-1")})
        ASSERT_TRUE(writeFile(dir.path() + QLatin1Char('/') + name, "1").ok());

    EXPECT_EQ(removeStaleTemporaries(dir.path()), QStringList{gone});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST(JoinArguments, QuotesOnlyWhatSplittingWouldChange)
{
    const struct { QStringList args; const char* want; } cases[] = {
        {{"zelt", "-port", "27016"}, "zelt -port 27016"},
        {{"/srv/my server/zelt", "-x"}, "'/srv/my server/zelt' -x"},
        {{"it's"}, "'it'\\''s'"},
        {{"a\\b", "\"q\""}, "'a\\b' '\"q\"'"},
        {{"", "x"}, "'' x"},
        {{}, ""},
        {{"*TKMAP=de_dust*"}, "*TKMAP=de_dust*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(joinArguments(c.args), QString::fromUtf8(c.want));
    }
}
