// The update window on the offscreen platform: its messages whole, the names left behind, and a
// second update in the same session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "controlpanel/gui/update_window.h"
#include "update_fixture.h"

namespace {

// The status is shown whole: as wide as its longest line allows, as tall as its wrapping needs.
void expectWholeStatus(UpdateWindow& window)
{
    QApplication::processEvents();
    auto* label = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(label);
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->geometry().right(), window.width());
}

}  // namespace

TEST(UpdateWindow, ShowsEveryMessageWholeAndNamesTheInstancesLeftBehind)
{
    Update u;
    u.runningInstances({{"alpha", 5001}, {"bravo", 5002}});
    writeFile(u.home() + QStringLiteral("/tallowick.bin"), "new program");
    auto window = std::make_unique<UpdateWindow>(u.update, nullptr);
    window->show();
    auto* upgrade = window->findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    auto* leftBehind = window->findChild<QListWidget*>(QStringLiteral("leftBehindList"));
    ASSERT_TRUE(upgrade && leftBehind);
    expectWholeStatus(*window);
    EXPECT_FALSE(leftBehind->isVisible());

    QSignalSpy done(&u.update, &PanelUpdate::finished);
    upgrade->click();
    EXPECT_FALSE(upgrade->isEnabled());
    u.handOver(QStringLiteral("alpha"), 5001, 1);
    u.handOver(QStringLiteral("bravo"), 5002, 2);
    u.tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.update.phase() == PanelUpdate::Phase::Resuming; }, 2000));
    u.resumed(QStringLiteral("alpha"), 6001, true);
    u.resumed(QStringLiteral("bravo"), 6002, false);
    ASSERT_TRUE(done.wait(2000));
    expectWholeStatus(*window);
    EXPECT_TRUE(leftBehind->isVisible());
    ASSERT_EQ(leftBehind->count(), 1);
    EXPECT_EQ(leftBehind->item(0)->text(), QStringLiteral("bravo: still runs the old tallowick"));
    EXPECT_FALSE(upgrade->isEnabled());

    // Exit, then Update Tallowick again: a fresh update, its button ready.
    window->close();
    window = std::make_unique<UpdateWindow>(u.update, nullptr);
    window->show();
    upgrade = window->findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    EXPECT_TRUE(upgrade->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("statusLabel"))->text(),
              QStringLiteral("Upgrade tallowick (will resume control of programs after update)"));
    EXPECT_FALSE(window->findChild<QListWidget*>(QStringLiteral("leftBehindList"))->isVisible());
    upgrade->click();
    EXPECT_EQ(u.update.phase(), PanelUpdate::Phase::Closing);
}
