// The successor of a hand-over: when it goes on, and when it leaves the slot to another.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "common/self_update/update_files.h"
#include "common/text/text_files.h"
#include "supervisor/supervision/hand_over/successor.h"

namespace {

constexpr SuccessorTimes kShort{300, 600, 20};

struct Home {
    QTemporaryDir folder;
    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    void put(const QString& name) const { ASSERT_TRUE(writeFile(path(name), "x\r\n").ok()); }
};

}  // namespace

TEST(Successor, GoesOnOnceNobodyWillCopyAnyMore)
{
    enum class Signal { None, LeftByADeadPanel, Held };
    const struct {
        const char* name;
        Signal signal;
        const char* reason;
        qint64 atLeastMs;
    } cases[] = {
        {"the panel withdrew the signal after its copy", Signal::None, "replaced", 0},
        {"the panel died, its signal is left unheld", Signal::LeftByADeadPanel, "gone", 0},
        {"the panel is still waiting for others", Signal::Held, "late", kShort.updateMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.put(QStringLiteral("tkcmdline3.dat"));
        UpdateSignal panel;
        if (c.signal == Signal::LeftByADeadPanel)
            home.put(QStringLiteral("TKUpdate.now"));
        if (c.signal == Signal::Held) {
            ASSERT_EQ(panel.raise(home.folder.path()), 0);
        }
        QElapsedTimer took;
        took.start();
        const SuccessorWait wait = awaitSuccessorTurn(home.folder.path(), 3, [] { return qint64{0}; }, kShort);
        EXPECT_EQ(wait.turn, SuccessorTurn::Resume);
        EXPECT_EQ(wait.reason, QString::fromLatin1(c.reason));
        EXPECT_GE(took.elapsed(), c.atLeastMs);
    }
}

TEST(Successor, LeavesTheSlotToTheSupervisorThatTookIt)
{
    Home home;
    EXPECT_EQ(awaitSuccessorTurn(home.folder.path(), 1, [] { return qint64{0}; }, kShort).turn, SuccessorTurn::Taken);

    // The panel's restart holds the folder and takes the record a moment later.
    home.put(QStringLiteral("tkcmdline1.dat"));
    int asked = 0;
    const SuccessorWait taken = awaitSuccessorTurn(home.folder.path(), 1, [&] {
        if (++asked == 3)
            QFile::remove(home.path(QStringLiteral("tkcmdline1.dat")));
        return qint64{4242};
    }, kShort);
    EXPECT_EQ(taken.turn, SuccessorTurn::Taken);

    // The predecessor on its way out: the folder comes free.
    home.put(QStringLiteral("tkcmdline1.dat"));
    asked = 0;
    const SuccessorWait freed = awaitSuccessorTurn(home.folder.path(), 1, [&] { return ++asked < 4 ? qint64{4242} : 0; }, kShort);
    EXPECT_EQ(freed.turn, SuccessorTurn::Resume);
    EXPECT_EQ(asked, 4);

    // Held by one that never takes the slot: given up, never a second supervisor.
    const SuccessorWait blocked = awaitSuccessorTurn(home.folder.path(), 1, [] { return qint64{4242}; }, kShort);
    EXPECT_EQ(blocked.turn, SuccessorTurn::Blocked);
    EXPECT_EQ(blocked.holder, 4242);
}
