// Case-blind lookups from one listing per folder: changes after the listing are seen at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/text/byte_text.h"
#include "common/text/name_index.h"
#include "common/text/text_files.h"

namespace {

QByteArray native(const QString& path)
{
    return bytesFromText(path);
}

void touch(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ::close(fd);
}

void move(const QString& from, const QString& to)
{
    ASSERT_EQ(std::rename(native(from).constData(), native(to).constData()), 0);
}

}  // namespace

TEST(NameIndex, FollowsEveryChangeAfterTheFirstListing)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString name = QStringLiteral("schedule.txt");
    const auto at = [&](const char* entry) { return d + QLatin1Char('/') + QLatin1String(entry); };
    EXPECT_TRUE(entriesNamedNoCase(d, name).isEmpty());

    // Each step changes the folder behind the index's back; the next lookup sees the result.
    const struct {
        const char* what;
        std::function<void()> change;
        QStringList want;
    } steps[] = {
        {"created in another case", [&] { touch(at("SCHEDULE.TXT")); }, {QStringLiteral("SCHEDULE.TXT")}},
        {"renamed to a third case", [&] { move(at("SCHEDULE.TXT"), at("Schedule.Txt")); }, {QStringLiteral("Schedule.Txt")}},
        {"a second spelling beside it", [&] { touch(at("schedule.TXT")); },
         {QStringLiteral("Schedule.Txt"), QStringLiteral("schedule.TXT")}},
        {"the first removed", [&] { ::unlink(native(at("Schedule.Txt")).constData()); }, {QStringLiteral("schedule.TXT")}},
        {"renamed away", [&] { move(at("schedule.TXT"), at("other.txt")); }, {}},
        {"renamed in from another name", [&] { move(at("other.txt"), at("SCHEDULE.txt")); }, {QStringLiteral("SCHEDULE.txt")}},
        {"replaced by a folder", [&] {
             ::unlink(native(at("SCHEDULE.txt")).constData());
             ::mkdir(native(at("Schedule.TXT")).constData(), 0755);
         }, {QStringLiteral("Schedule.TXT")}},
        {"the folder removed", [&] { ::rmdir(native(at("Schedule.TXT")).constData()); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        QStringList found = entriesNamedNoCase(d, name);
        found.sort();
        QStringList want = step.want;
        want.sort();
        EXPECT_EQ(found, want);
        EXPECT_EQ(fileExistsNoCase(d, name), !want.isEmpty());
    }
}

TEST(NameIndex, ALargeFolderIsListedOnceForAnyNumberOfMisses)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    for (int i = 0; i < 5000; ++i)
        touch(d + QStringLiteral("/file%1.dat").arg(i));
    const int before = nameIndexListings();
    for (int round = 0; round < 20; ++round) {
        for (const char* name : {"wwwconfig.cfg", "schedule.txt", "shutdown.cmd", "Tallowick.lock"})
            EXPECT_EQ(findFile(d, QLatin1String(name)), d + QLatin1Char('/') + QLatin1String(name));
    }
    EXPECT_EQ(nameIndexListings(), before + 1);

    // Unrelated churn costs no listing; the name looked for is found in its new spelling.
    touch(d + QStringLiteral("/new.dat"));
    ::unlink(native(d + QStringLiteral("/file7.dat")).constData());
    EXPECT_EQ(findFile(d, QStringLiteral("schedule.txt")), d + QStringLiteral("/schedule.txt"));
    EXPECT_EQ(nameIndexListings(), before + 1);
    touch(d + QStringLiteral("/WWWCONFIG.CFG"));
    EXPECT_EQ(findFile(d, QStringLiteral("wwwconfig.cfg")), d + QStringLiteral("/WWWCONFIG.CFG"));
    EXPECT_EQ(findFile(d, QStringLiteral("wwwconfig.cfg")), d + QStringLiteral("/WWWCONFIG.CFG"));
    EXPECT_LE(nameIndexListings(), before + 2);
}

TEST(NameIndex, AFolderReplacedAtItsPathIsListedAfresh)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QStringLiteral("/instance");
    ASSERT_EQ(::mkdir(native(d).constData(), 0755), 0);
    touch(d + QStringLiteral("/Stop.cmd"));
    EXPECT_EQ(entriesNamedNoCase(d, QStringLiteral("stop.cmd")), QStringList{QStringLiteral("Stop.cmd")});

    move(d, dir.path() + QStringLiteral("/old"));
    ASSERT_EQ(::mkdir(native(d).constData(), 0755), 0);
    EXPECT_TRUE(entriesNamedNoCase(d, QStringLiteral("stop.cmd")).isEmpty());
    touch(d + QStringLiteral("/STOP.CMD"));
    EXPECT_EQ(entriesNamedNoCase(d, QStringLiteral("stop.cmd")), QStringList{QStringLiteral("STOP.CMD")});

    // The same folder reached through a link: both paths see each change.
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(native(d).constData(), native(link).constData()), 0);
    EXPECT_EQ(entriesNamedNoCase(link, QStringLiteral("stop.cmd")), QStringList{QStringLiteral("STOP.CMD")});
    ::unlink(native(d + QStringLiteral("/STOP.CMD")).constData());
    EXPECT_TRUE(entriesNamedNoCase(link, QStringLiteral("stop.cmd")).isEmpty());
    EXPECT_TRUE(entriesNamedNoCase(d, QStringLiteral("stop.cmd")).isEmpty());
}

TEST(NameIndex, NamesKeepTheirBytesAndFoldBeyondAscii)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // Latin-1 bytes that are not UTF-8, and a name whose case differs outside ASCII.
    touch(d + QStringLiteral("/caf") + textFromBytes("\xe9") + QStringLiteral(".txt"));
    touch(d + QStringLiteral("/\u00c4RGER.cfg"));
    EXPECT_EQ(entriesNamedNoCase(d, QStringLiteral("CAF") + textFromBytes("\xe9") + QStringLiteral(".TXT")),
              QStringList{QStringLiteral("caf") + textFromBytes("\xe9") + QStringLiteral(".txt")});
    EXPECT_EQ(entriesNamedNoCase(d, QStringLiteral("\u00e4rger.CFG")), QStringList{QStringLiteral("\u00c4RGER.cfg")});
}

TEST(NameIndex, HiddenEntriesFollowTheFolder)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    touch(d + QStringLiteral("/.before"));
    touch(d + QStringLiteral("/visible"));
    EXPECT_EQ(hiddenEntries(d), QStringList{QStringLiteral(".before")});
    const int listed = nameIndexListings();

    touch(d + QStringLiteral("/.x.tmp-1"));
    move(d + QStringLiteral("/.before"), d + QStringLiteral("/after"));
    move(d + QStringLiteral("/visible"), d + QStringLiteral("/.now-hidden"));
    QStringList hidden = hiddenEntries(d);
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{QStringLiteral(".now-hidden"), QStringLiteral(".x.tmp-1")}));
    EXPECT_EQ(nameIndexListings(), listed);
}
