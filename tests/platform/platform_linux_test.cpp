// Linux platform layer: instance locks and the registry store, on real files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/flock_instance_locks.h"
#include "platform/linux/ini_registry_store.h"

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

    EXPECT_FALSE(reader.QueryValue(key, QStringLiteral("ErrorMode")));
    ASSERT_TRUE(writer.SetKeyValue(key, QStringLiteral("ErrorMode"), 2u));
    EXPECT_EQ(reader.QueryValue(key, QStringLiteral("ErrorMode")), QStringLiteral("2"));
    ASSERT_TRUE(writer.SetKeyValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave1"),
                                   QStringLiteral("zelt -port 27015 *TKMAP=a b*")));
    EXPECT_EQ(reader.QueryValue(QStringLiteral("Software\\tallowick"), QStringLiteral("AutoSave1")),
              QStringLiteral("zelt -port 27015 *TKMAP=a b*"));
    // Keys are separate: the same name under another key is absent.
    EXPECT_FALSE(reader.QueryValue(QStringLiteral("Software\\tallowick"), QStringLiteral("ErrorMode")));

    EXPECT_TRUE(reader.DeleteValue(key, QStringLiteral("ErrorMode")));
    EXPECT_FALSE(writer.QueryValue(key, QStringLiteral("ErrorMode")));
    EXPECT_FALSE(writer.DeleteValue(key, QStringLiteral("ErrorMode")));
}

TEST(IniRegistryStore, PathComesFromTheEnvironment)
{
    qputenv("TALLOWICK_REGISTRY", "/tmp/elsewhere.ini");
    EXPECT_EQ(IniRegistryStore().path(), QStringLiteral("/tmp/elsewhere.ini"));
    qunsetenv("TALLOWICK_REGISTRY");
    EXPECT_TRUE(IniRegistryStore().path().endsWith(QStringLiteral("/.config/tallowick/registry.ini")));
}
