// File helpers and argument joining.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include "common/text/arguments.h"
#include "common/text/text_files.h"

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
    ASSERT_EQ(writeFile(d + QStringLiteral("/tallowick.pid"), "1\r\n"), 0);
    EXPECT_EQ(findFile(d, QStringLiteral("Tallowick.PID")), d + QStringLiteral("/tallowick.pid"));
    EXPECT_TRUE(fileExistsNoCase(d, QStringLiteral("TALLOWICK.pid")));
    ASSERT_EQ(writeFile(d + QStringLiteral("/Tallowick.PID"), "2\r\n"), 0);
    EXPECT_EQ(findFile(d, QStringLiteral("Tallowick.PID")), d + QStringLiteral("/Tallowick.PID"));
}

TEST(ReadLines, AcceptsCrLfAndLfEnds)
{
    QTemporaryDir dir;
    const struct { const char* bytes; QStringList want; } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nc", {"a", "", "c"}},
        {"\r\n", {""}},
        {"", {}},
        {"x\ry\r\n", {"x\ry"}},
    };
    const QString path = dir.path() + QStringLiteral("/f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(writeFile(path, c.bytes), 0);
        EXPECT_EQ(readLines(path), c.want);
    }
    int err = 0;
    EXPECT_FALSE(readLines(dir.path() + QStringLiteral("/missing"), &err));
    EXPECT_EQ(err, ENOENT);
}

TEST(WriteFileAtomically, ReplacesWithModeAndKeepsOldFileOnFailure)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tallowick.cfg");
    ASSERT_EQ(writeFile(path, "old\r\n"), 0);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_EQ(writeFileAtomically(path, "new\r\n", 0600), 0);
    EXPECT_EQ(contents(path), "new\r\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder in the file's place cannot be replaced; nothing is left behind.
    const QString folder = dir.path() + QStringLiteral("/adir");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_NE(writeFileAtomically(folder, "x", 0600), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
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
