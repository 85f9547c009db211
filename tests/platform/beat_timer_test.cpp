// Beat timers: timeouts on the wall clock's multiples of the interval, one wake-up for the beats
// that coincide, and handlers that stop or destroy other timers on the same beat.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/beat_timer.h"

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(BeatTimer, BeatsAreMultiplesOfTheInterval)
{
    struct Case {
        qint64 now;
        int interval;
        qint64 next;  // first beat after now
        qint64 near;  // the beat nearest to one interval away
    };
    const Case cases[] = {
        {0, 5000, 5000, 5000},
        {1, 5000, 5000, 5000},
        {40, 5000, 5000, 5000},  // started within a beat's handling: one whole interval
        {2499, 5000, 5000, 5000},
        {2500, 5000, 5000, 10000},
        {4999, 5000, 5000, 10000},
        {5000, 5000, 10000, 10000},
        {1735689600123, 20000, 1735689620000, 1735689620000},
        {1735689610000, 20000, 1735689620000, 1735689640000},
        {59999, 60000, 60000, 120000},
        {7, 0, 8, 8},  // a zero interval beats every millisecond rather than spinning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " / " << c.interval);
        EXPECT_EQ(BeatTimer::nextBeat(c.now, c.interval), c.next);
        EXPECT_EQ(BeatTimer::beatNearOneInterval(c.now, c.interval), c.near);
    }
}

TEST(BeatTimer, TimeoutsFallOnTheBeatAndTheFirstNearOneInterval)
{
    BeatTimer timer;
    std::vector<qint64> fired;
    QObject::connect(&timer, &BeatTimer::timeout, [&fired] { fired.push_back(QDateTime::currentMSecsSinceEpoch()); });
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    timer.start(150);
    EXPECT_TRUE(timer.isActive());
    EXPECT_GE(timer.remainingTime(), 74);
    EXPECT_LE(timer.remainingTime(), 225);
    runFor(1000);
    timer.stop();
    ASSERT_GE(fired.size(), 4u);
    EXPECT_GE(fired.front() - started, 75);
    for (const qint64 at : fired)
        EXPECT_LT(at % 150, 60) << at;  // late by the load of the host at most, never early
    EXPECT_EQ(timer.remainingTime(), -1);
}

TEST(BeatTimer, BeatsThatCoincideAreHandledInOneWakeUp)
{
    // The slow beat's handler finds the fast one's of the same moment already run: both came
    // out of one wake-up, in the order the timers were made.
    BeatTimer fast;
    BeatTimer slow;
    int fastCount = 0;
    std::vector<qint64> fastAt;
    std::vector<std::pair<qint64, int>> slowSaw;
    QObject::connect(&fast, &BeatTimer::timeout, [&] {
        ++fastCount;
        fastAt.push_back(QDateTime::currentMSecsSinceEpoch() / 100 * 100);
    });
    QObject::connect(&slow, &BeatTimer::timeout, [&] {
        slowSaw.emplace_back(QDateTime::currentMSecsSinceEpoch() / 100 * 100, fastCount);
    });
    fast.start(100);
    slow.start(300);
    runFor(1300);
    ASSERT_GE(slowSaw.size(), 2u);
    for (const auto& [at, countSeen] : slowSaw) {
        ASSERT_GE(countSeen, 1);
        EXPECT_EQ(fastAt[static_cast<size_t>(countSeen - 1)], at) << "the fast beat of that moment had run";
    }
}

TEST(BeatTimer, HandlersMayStopOrDestroyTimersOfTheSameBeat)
{
    auto victim = std::make_unique<BeatTimer>();
    BeatTimer stopped;
    BeatTimer killer;
    int victimFired = 0;
    int stoppedFired = 0;
    int killerFired = 0;
    QObject::connect(&killer, &BeatTimer::timeout, [&] {
        ++killerFired;
        victim.reset();
        stopped.stop();
    });
    QObject::connect(victim.get(), &BeatTimer::timeout, [&] { ++victimFired; });
    QObject::connect(&stopped, &BeatTimer::timeout, [&] { ++stoppedFired; });
    killer.start(100);
    victim->start(100);
    stopped.start(100);
    runFor(450);
    EXPECT_GE(killerFired, 2);
    // The killer was made last, so the others ran once on the first beat, then never again.
    EXPECT_EQ(victimFired, 1);
    EXPECT_EQ(stoppedFired, 1);
    EXPECT_FALSE(stopped.isActive());
}

TEST(BeatTimer, AHandlerThatWaitsWithEventsRunningDoesNotHoldTheOthers)
{
    BeatTimer waiter;
    BeatTimer other;
    int otherFired = 0;
    int waits = 0;
    QObject::connect(&other, &BeatTimer::timeout, [&] { ++otherFired; });
    QObject::connect(&waiter, &BeatTimer::timeout, [&] {
        ++waits;
        runFor(500);  // beats of its own come meanwhile and are skipped, not stacked
    });
    waiter.start(100);
    other.start(100);
    runFor(900);
    waiter.stop();
    EXPECT_GE(otherFired, 5);
    EXPECT_LE(waits, 2);
}

}  // namespace
