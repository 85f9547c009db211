// Linux platform layer: instance locks and the registry store, on real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/linux/flock_instance_locks.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/linux/runtime_folder.h"
#include "tests/file_rights.h"

TEST(FlockInstanceLocks, CountsHeldLocksAndDropsStaleFiles)
{
    QTemporaryDir dir;
    FlockInstanceLocks first(dir.path(), QStringLiteral("a"));
    FlockInstanceLocks second(dir.path(), QStringLiteral("b"));
    EXPECT_EQ(first.count(), 0);
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(second.acquire());
    EXPECT_EQ(first.count(), 2);

    // A lock file nobody holds: an instance that died without releasing.
    QFile stale(dir.path() + QStringLiteral("/999999.lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_EQ(second.count(), 2);
    EXPECT_FALSE(stale.exists());

    second.release();
    EXPECT_EQ(first.count(), 1);
    first.release();
    EXPECT_EQ(first.count(), 0);
}

TEST(IniRegistryStore, RoundTripsValuesBetweenSeparateStores)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/registry.ini");
    IniRegistryStore writer(path);
    IniRegistryStore reader(path);
    const QString key = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Windows");

    EXPECT_FALSE(reader.readValue(key, QStringLiteral("ErrorMode")));
    ASSERT_TRUE(writer.writeValue(key, QStringLiteral("ErrorMode"), 2u));
    EXPECT_EQ(reader.readValue(key, QStringLiteral("ErrorMode")), QStringLiteral("2"));
    ASSERT_TRUE(writer.writeValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave1"),
                                   QStringLiteral("zelt -port 27015 *TKMAP=a b*")));
    EXPECT_EQ(reader.readValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave1")),
              QStringLiteral("zelt -port 27015 *TKMAP=a b*"));
    // Keys are separate: the same name under another key is absent.
    EXPECT_FALSE(reader.readValue(QStringLiteral("Software\\tallowick"), QStringLiteral("ErrorMode")));

    EXPECT_TRUE(reader.removeValue(key, QStringLiteral("ErrorMode")));
    EXPECT_FALSE(writer.readValue(key, QStringLiteral("ErrorMode")));
    EXPECT_FALSE(writer.removeValue(key, QStringLiteral("ErrorMode")));
}

TEST(IniRegistryStore, PathComesFromTheEnvironment)
{
    qputenv("TALLOWICK_REGISTRY", "/tmp/elsewhere.ini");
    EXPECT_EQ(IniRegistryStore().path(), QStringLiteral("/tmp/elsewhere.ini"));
    qunsetenv("TALLOWICK_REGISTRY");
    EXPECT_TRUE(IniRegistryStore().path().endsWith(QStringLiteral("/.config/tallowick/registry.ini")));
}

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs with XDG_RUNTIME_DIR unset and the temp folder moved to a folder of the test's own.
struct NoRuntimeDir : ::testing::Test {
    QTemporaryDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray savedTemp = qgetenv("TMPDIR");
    QString fallback = temp.path() + QStringLiteral("/tallowick-") + QString::number(::getuid());

    void SetUp() override
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", savedTemp);
        if (savedRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
};

}  // namespace

TEST_F(NoRuntimeDir, FallbackIsCreatedPrivateAndAdopted)
{
    FlockInstanceLocks locks;
    EXPECT_TRUE(locks.unavailable().isEmpty());
    ASSERT_TRUE(locks.acquire());
    EXPECT_EQ(locks.count(), 1);
    EXPECT_EQ(modeOf(fallback), 0700u);
    EXPECT_TRUE(QFileInfo::exists(fallback + QStringLiteral("/tallowick/instances")));
    locks.release();

    EXPECT_TRUE(adoptRuntimeFolder().isEmpty());
    EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), fallback);
}

// Anyone may create names in the temp folder first: a fallback folder that is not a real folder
// of ours, closed to others, is refused, and there is no instance count.
TEST_F(NoRuntimeDir, ForeignOrOpenFallbackIsRefused)
{
    QTemporaryDir mine;
    const struct { const char* name; std::function<void()> plant; bool needsRoot; } cases[] = {
        {"a link to a folder of ours",
         [&] { ASSERT_EQ(::symlink(QFile::encodeName(mine.path()).constData(), QFile::encodeName(fallback).constData()), 0); },
         false},
        {"open to everyone",
         [&] {
             ASSERT_TRUE(QDir().mkdir(fallback));
             ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
         },
         false},
        {"made by another user",
         [&] {
             ASSERT_TRUE(QDir().mkdir(fallback));
             ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0700), 0);
             ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), otherUserId(), otherUserId()), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !runningAsRoot()) {
            std::printf("skipped: %s (only root can give a folder to another user)\n", c.name);
            continue;
        }
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
        c.plant();

        FlockInstanceLocks locks;
        EXPECT_TRUE(locks.unavailable().startsWith(QStringLiteral("Instance count off: ") + fallback + QStringLiteral(" refused: ")))
            << locks.unavailable().toStdString();
        EXPECT_FALSE(locks.acquire());
        EXPECT_EQ(locks.count(), 0);
        locks.release();
        EXPECT_FALSE(adoptRuntimeFolder().isEmpty());
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
        EXPECT_TRUE(QDir(mine.path()).isEmpty());
    }
}

// The store holds saved server command lines, passwords and all.
TEST(IniRegistryStore, NewStoreIsPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/new/registry.ini");
    IniRegistryStore store(path);
    const mode_t old = ::umask(022);
    const bool set = store.writeValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave1"),
                                       QStringLiteral("zelt +rcon_password secret"));
    ::umask(old);
    ASSERT_TRUE(set);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/new")), 0700u);
    ASSERT_TRUE(store.writeValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave2"), QStringLiteral("x")));
    EXPECT_EQ(modeOf(path), 0600u);
}
