// One single-shot timer per process drives every beat timer: timeouts that fall on the same
// beat are handled in one wake-up, which separate timers could not promise (each would be armed
// a fraction of a millisecond apart and wake on its own).
#include "platform/beat_timer.h"

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QTimer>

class BeatDispatcher : public QObject {
public:
    static BeatDispatcher* instance;

    BeatDispatcher()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &BeatDispatcher::fire);
    }

    void add(BeatTimer* timer) { m_timers.push_back(timer); }
    void remove(BeatTimer* timer)
    {
        m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
        rearm();
    }
    bool empty() const { return m_timers.empty(); }

    void rearm()
    {
        qint64 earliest = -1;
        for (const BeatTimer* t : m_timers)
            if (t->m_active && (earliest < 0 || t->m_dueMs < earliest))
                earliest = t->m_dueMs;
        if (earliest < 0) {
            m_timer.stop();
            return;
        }
        // One millisecond past the beat: a wake-up a hair early would find nothing due and
        // cost a second one.
        const qint64 wait = std::max<qint64>(0, earliest - QDateTime::currentMSecsSinceEpoch()) + 1;
        m_timer.start(static_cast<int>(std::min<qint64>(wait, 24LL * 3600 * 1000)));
    }

private:
    void fire()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<QPointer<BeatTimer>> due;
        for (BeatTimer* t : m_timers) {
            if (!t->m_active)
                continue;
            if (t->m_dueMs <= now) {
                due.emplace_back(t);
                t->m_dueMs = BeatTimer::nextBeat(now, t->m_interval);
            } else if (t->m_dueMs - now > t->m_interval) {
                // The wall clock was set back: the beat is found again from the new time.
                t->m_dueMs = BeatTimer::nextBeat(now, t->m_interval);
            }
        }
        // Armed again first: a handler that waits with events running still sees the other beats.
        rearm();
        for (const QPointer<BeatTimer>& t : due) {
            // Stopped or destroyed by an earlier handler, or still inside its last timeout.
            if (!t || !t->m_active || t->m_firing)
                continue;
            t->m_firing = true;
            emit t->timeout();
            if (t)
                t->m_firing = false;
        }
    }

    QTimer m_timer;
    std::vector<BeatTimer*> m_timers;
};

BeatDispatcher* BeatDispatcher::instance = nullptr;

BeatTimer::BeatTimer(QObject* parent) : QObject(parent)
{
    if (!BeatDispatcher::instance)
        BeatDispatcher::instance = new BeatDispatcher;
    BeatDispatcher::instance->add(this);
}

BeatTimer::~BeatTimer()
{
    BeatDispatcher* dispatcher = BeatDispatcher::instance;
    dispatcher->remove(this);
    // The last one takes the dispatcher with it, so nothing outlives the event loop's objects.
    if (dispatcher->empty()) {
        delete dispatcher;
        BeatDispatcher::instance = nullptr;
    }
}

qint64 BeatTimer::nextBeat(qint64 nowMs, int interval)
{
    const qint64 step = std::max(1, interval);
    return (nowMs / step + 1) * step;
}

qint64 BeatTimer::beatNearOneInterval(qint64 nowMs, int interval)
{
    const qint64 step = std::max(1, interval);
    return (nowMs + step + step / 2) / step * step;
}

void BeatTimer::setInterval(int ms)
{
    m_interval = std::max(0, ms);
    if (m_active)
        start();
}

void BeatTimer::start()
{
    arm(beatNearOneInterval(QDateTime::currentMSecsSinceEpoch(), m_interval));
}

void BeatTimer::start(int ms)
{
    m_interval = std::max(0, ms);
    start();
}

void BeatTimer::arm(qint64 dueMs)
{
    m_dueMs = dueMs;
    m_active = true;
    BeatDispatcher::instance->rearm();
}

void BeatTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    BeatDispatcher::instance->rearm();
}

qint64 BeatTimer::remainingTime() const
{
    return m_active ? std::max<qint64>(0, m_dueMs - QDateTime::currentMSecsSinceEpoch()) : -1;
}
