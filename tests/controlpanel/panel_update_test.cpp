// The panel's side of an update, against files and fake supervisors.
#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include "common/self_update/update_files.h"
#include "controlpanel/core/command_forms.h"
#include "controlpanel/core/panel_update.h"
#include "update_fixture.h"
#include "tests/qt_printers.h"

namespace {

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

    // A second update in the same session begins where the first did.
    u.update.reopen();
    EXPECT_TRUE(u.update.upgradeEnabled());
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Ready);
    EXPECT_EQ(u.update.status(), QStringLiteral("Upgrade tallowick (will resume control of programs after update)"));
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "newer program");
    statuses.clear();
    u.update.startUpdate();
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(statuses.last(), QStringLiteral("Upgrade Complete"));
    EXPECT_EQ(bytes(u.home() + QStringLiteral("/tallowick")), "newer program");
}

TEST(PanelUpdate, WaitsForEverySupervisorThenRestartsFromTheList)
{
    Update u;
    u.runningInstances({{"a", 5001}, {"b", 5002}});
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
    QSignalSpy done(&u.update, &PanelUpdate::finished);
    u.update.startUpdate();
    ASSERT_TRUE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);

    // a hands over; its PID file goes before its process does.
    u.handOver(QStringLiteral("a"), 5001, 1);
    u.fake.alivePids.insert(5001);
    u.tick();
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);
    EXPECT_EQ(u.update.stillRunning(), QStringList{"b"});
    u.fake.alivePids.erase(5001);
    u.tick();
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);

    u.handOver(QStringLiteral("b"), 5002, 2);
    u.tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.update.phase() == PanelUpdate::Phase::Resuming; }, 2000));
    EXPECT_EQ(u.update.status(), QStringLiteral("Tallowick.exe updated - restarting"));
    ASSERT_EQ(u.fake.starts.size(), 2u);
    EXPECT_EQ(u.fake.starts[0].first, u.folder(QStringLiteral("a")) + QLatin1Char('/'));
    EXPECT_EQ(u.fake.starts[0].second, QStringList{"/UPTK1"});
    EXPECT_EQ(u.fake.programs[0], u.home() + QStringLiteral("/tallowick"));
    EXPECT_EQ(u.fake.starts[1].second, QStringList{"/UPTK2"});
    EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/update.dat")));

    // Done once both run again: b on the old program (its successor went on before the copy).
    u.resumed(QStringLiteral("a"), 6001, true);
    ASSERT_FALSE(done.wait(300));
    u.resumed(QStringLiteral("b"), 6002, false);
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(u.update.status(), QStringLiteral("Upgrade Complete - 1 still on the old tallowick"));
    EXPECT_EQ(u.update.leftOnOldProgram(), QStringList{"b"});
    EXPECT_TRUE(u.update.notRunningAgain().isEmpty());
}

TEST(PanelUpdate, AnInstanceThatDoesNotComeBackIsNamedWhenTheWaitEnds)
{
    Update u;
    u.runningInstances({{"gone", 5001}, {"back", 5002}});
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
    u.update.setResumeTimeoutMs(200);
    QSignalSpy done(&u.update, &PanelUpdate::finished);
    u.update.startUpdate();
    u.handOver(QStringLiteral("gone"), 5001, 1);
    u.handOver(QStringLiteral("back"), 5002, 2);
    u.tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.update.phase() == PanelUpdate::Phase::Resuming; }, 2000));
    u.resumed(QStringLiteral("back"), 6002, true);
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(u.update.status(), QStringLiteral("Upgrade Complete - 1 not running again"));
    EXPECT_EQ(u.update.notRunningAgain(), QStringList{"gone"});
    EXPECT_TRUE(u.update.leftOnOldProgram().isEmpty());
}

TEST(PanelUpdate, TimeOutNamesTheStragglersAndStopRestartsTheClosedOnes)
{
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn);
        Update u;
        u.runningInstances({{"stuck", 5001}, {"left", 5002}});
        writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
        u.update.startUpdate();
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);
        u.update.setTimeoutMs(0);
        QSignalSpy timedOut(&u.update, &PanelUpdate::timedOut);
        QSignalSpy done(&u.update, &PanelUpdate::finished);
        u.handOver(QStringLiteral("left"), 5002, 1);
        u.tick();
        ASSERT_EQ(timedOut.count(), 1);
        EXPECT_EQ(timedOut.at(0).at(0).toStringList(), QStringList{"stuck"});
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::TimedOut);
        if (goOn)
            u.update.continueAfterTimeout();
        else
            u.update.stopAfterTimeout();
        EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
        ASSERT_EQ(u.fake.starts.size(), 1u);
        EXPECT_EQ(u.fake.starts[0].first, u.folder(QStringLiteral("left")) + QLatin1Char('/'));
        EXPECT_EQ(bytes(u.home() + QStringLiteral("/tallowick")), goOn ? "new program" : "old program");
        u.resumed(QStringLiteral("left"), 6002, goOn);
        ASSERT_TRUE(done.count() == 1 || done.wait(2000));
        EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Done);
        // The straggler still runs the old program; given up, both do.
        EXPECT_EQ(u.update.leftOnOldProgram(), goOn ? QStringList{"stuck"} : (QStringList{"left", "stuck"}));
    }
}

TEST(PanelUpdate, TheNextPanelCompletesAnUpdateWhosePanelWent)
{
    const struct {
        const char* what;
        bool panelAlive;
        bool listLeft;
    } cases[] = {
        {"panel gone", false, true},
        {"panel at work", true, true},
        {"no update", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Update u;
        u.make(QStringLiteral("waiting"));
        u.make(QStringLiteral("resumed"));
        std::optional<UpdateSignal> otherPanel(std::in_place);
        ASSERT_EQ(otherPanel->raise(u.home()), 0);
        if (c.listLeft) {
            appendUpdateEntry(u.home(), {u.folder(QStringLiteral("waiting")) + QLatin1Char('/'), u.home() + QStringLiteral("/tallowick /UPTK1 ")});
            appendUpdateEntry(u.home(), {u.folder(QStringLiteral("resumed")) + QLatin1Char('/'), u.home() + QStringLiteral("/tallowick /UPTK2 ")});
            writeFile(u.home() + QStringLiteral("/tkcmdline1.dat"), "/SC LOAD\r\n");  // slot 1 not taken yet
        }
        // A panel that is killed leaves its signal behind, unheld.
        if (!c.panelAlive)
            otherPanel.reset();
        const std::optional<InterruptedUpdate> found = completeInterruptedUpdate(u.fake, u.home());
        if (!c.listLeft || c.panelAlive) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(u.fake.starts.empty());
            EXPECT_EQ(QFile::exists(u.home() + QStringLiteral("/update.dat")), c.listLeft);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->resumed, QStringList{"resumed"});
        EXPECT_EQ(found->restarted, QStringList{"waiting"});
        ASSERT_EQ(u.fake.starts.size(), 1u);
        EXPECT_EQ(u.fake.starts[0].first, u.folder(QStringLiteral("waiting")) + QLatin1Char('/'));
        EXPECT_EQ(u.fake.starts[0].second, QStringList{"/UPTK1"});
        EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/update.dat")));
        EXPECT_FALSE(QFile::exists(u.home() + QStringLiteral("/TKUpdate.now")));
        EXPECT_EQ(interruptedUpdateReport(*found),
                  QStringLiteral("The last update of Tallowick did not finish: its control panel had gone.\n"
                                 "Resumed on their own: resumed\nStarted again now: waiting"));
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

TEST(PanelUpdate, NamesReachTheTerminalWithoutControlCharacters)
{
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"plain", "plain"}, {"tab\there", "tab\\there"}, {"\x1b[31mred", "\\e[31mred"}, {"two\nlines", "two\\nlines"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalText(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown));
    }
}
