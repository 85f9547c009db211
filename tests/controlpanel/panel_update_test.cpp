// The panel's side of an update, against files and fake supervisors.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "common/self_update/update_files.h"
#include "controlpanel/core/panel_update.h"
#include "panel_fixture.h"
#include "tests/qt_printers.h"

namespace {

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Update : PanelHome {
    PanelUpdate update{table, fake, home()};
    Update()
    {
        update.setSettleMs(0);
        writeFile(home() + QStringLiteral("/tallowick"), "old program");
        QFile::setPermissions(home() + QStringLiteral("/tallowick"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void tick()
    {
        table.refreshAll();
        update.poll();
    }
};

}  // namespace

TEST(PanelUpdate, WithoutTheNewProgramOnlyTheInstructionIsShown)
{
    Update u;
    EXPECT_FALSE(u.update.newProgramPresent());
    EXPECT_TRUE(u.update.instructionText().contains(u.home()));
    EXPECT_TRUE(u.update.instructionText().startsWith(QStringLiteral("Please save the new file \"tallowick\" as \"tallowick.bin\"")));
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new");
    EXPECT_TRUE(u.update.newProgramPresent());
}

TEST(PanelUpdate, NothingRunningEndsAtOnce)
{
    Update u;
    u.make(QStringLiteral("stopped"));
    u.table.scanFolders();
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
    QSignalSpy done(&u.update, &PanelUpdate::finished);
    QStringList statuses;
    QObject::connect(&u.update, &PanelUpdate::statusChanged, [&] { statuses << u.update.status(); });
    u.update.startUpdate();
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(statuses, (QStringList{"Closing Tallowicks..... waiting.", "Tallowicks closed - updating tallowick.exe",
                                     "Tallowick.exe updated - restarting", "Upgrade Complete"}));
    EXPECT_EQ(bytes(u.home() + QStringLiteral("/tallowick")), "new program");
    EXPECT_TRUE(QFileInfo(u.home() + QStringLiteral("/tallowick")).isExecutable());
    EXPECT_EQ(bytes(u.home() + QStringLiteral("/TKUpdate.ins")), "0\r\n");
    EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
    EXPECT_TRUE(u.fake.starts.empty());
    EXPECT_FALSE(u.update.upgradeEnabled());
}

TEST(PanelUpdate, WaitsForEverySupervisorThenRestartsFromTheList)
{
    Update u;
    u.running(QStringLiteral("a"), 5001);
    u.running(QStringLiteral("b"), 5002);
    u.table.scanFolders();
    u.table.readInstances();
    u.table.refreshAll();
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
    QSignalSpy done(&u.update, &PanelUpdate::finished);
    u.update.startUpdate();
    ASSERT_TRUE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);

    // a hands over; its PID file goes before its process does.
    appendUpdateEntry(u.home(), {u.folder(QStringLiteral("a")) + QLatin1Char('/'), u.home() + QStringLiteral("/tallowick /UPTK1 ")});
    QFile::remove(u.folder(QStringLiteral("a")) + QStringLiteral("/Tallowick.PID"));
    u.fake.running.erase(5001);
    u.fake.alivePids.insert(5001);
    u.tick();
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);
    EXPECT_EQ(u.update.stillRunning(), QStringList{"b"});
    u.fake.alivePids.erase(5001);
    u.tick();
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);

    appendUpdateEntry(u.home(), {u.folder(QStringLiteral("b")) + QLatin1Char('/'), u.home() + QStringLiteral("/tallowick /UPTK2 ")});
    QFile::remove(u.folder(QStringLiteral("b")) + QStringLiteral("/Tallowick.PID"));
    u.fake.running.erase(5002);
    u.tick();
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(u.update.status(), QStringLiteral("Upgrade Complete"));
    ASSERT_EQ(u.fake.starts.size(), 2u);
    EXPECT_EQ(u.fake.starts[0].first, u.folder(QStringLiteral("a")) + QLatin1Char('/'));
    EXPECT_EQ(u.fake.starts[0].second, QStringList{"/UPTK1"});
    EXPECT_EQ(u.fake.programs[0], u.home() + QStringLiteral("/tallowick"));
    EXPECT_EQ(u.fake.starts[1].second, QStringList{"/UPTK2"});
    EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/update.dat")));
}

TEST(PanelUpdate, TimeOutNamesTheStragglersAndStopRestartsTheClosedOnes)
{
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn);
        Update u;
        u.running(QStringLiteral("stuck"), 5001);
        u.running(QStringLiteral("left"), 5002);
        u.table.scanFolders();
        u.table.readInstances();
        u.table.refreshAll();
        writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
        u.update.startUpdate();
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);
        u.update.setTimeoutMs(0);
        QSignalSpy timedOut(&u.update, &PanelUpdate::timedOut);
        appendUpdateEntry(u.home(), {u.folder(QStringLiteral("left")) + QLatin1Char('/'), u.home() + QStringLiteral("/tallowick /UPTK1 ")});
        QFile::remove(u.folder(QStringLiteral("left")) + QStringLiteral("/Tallowick.PID"));
        u.fake.running.erase(5002);
        u.tick();
        ASSERT_EQ(timedOut.count(), 1);
        EXPECT_EQ(timedOut.at(0).at(0).toStringList(), QStringList{"stuck"});
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::TimedOut);
        if (goOn)
            u.update.continueAfterTimeout();
        else
            u.update.stopAfterTimeout();
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Done);
        EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
        ASSERT_EQ(u.fake.starts.size(), 1u);
        EXPECT_EQ(u.fake.starts[0].first, u.folder(QStringLiteral("left")) + QLatin1Char('/'));
        EXPECT_EQ(bytes(u.home() + QStringLiteral("/tallowick")), goOn ? "new program" : "old program");
    }
}

TEST(PanelUpdate, AFolderWhereNothingCanBeWrittenEndsTheUpdateBeforeItBegins)
{
    Update u;
    QFile::setPermissions(u.home(), QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(u.home() + QStringLiteral("/probe")).isWritable() || ::geteuid() == 0) {
        QFile::setPermissions(u.home(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "root writes anywhere";
    }
    u.update.startUpdate();
    QFile::setPermissions(u.home(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Done);
    EXPECT_TRUE(u.update.status().startsWith(QStringLiteral("Upgrade failed: cannot write in ")));
}
