// Periodic timers that keep one beat: every timeout falls on a multiple of the timer's interval
// on the wall clock. The timers of a process then share their wake-ups, and the supervisors of
// one host wake together instead of one after another, which costs each of them about half.
#pragma once

#include <QObject>

class BeatTimer : public QObject {
    Q_OBJECT
public:
    explicit BeatTimer(QObject* parent = nullptr);
    ~BeatTimer() override;

    /// A running timer moves to the new beat at once, as a plain timer starts again.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    /// The first timeout is the beat nearest to one interval from now: half an interval sooner
    /// or later than a plain timer's at most. One started on a beat waits one whole interval.
    void start();
    void start(int ms);
    void stop();
    bool isActive() const { return m_active; }
    /// Milliseconds until the next timeout; -1 while stopped.
    qint64 remainingTime() const;

    /// The first multiple of `interval` after `nowMs`, and the one nearest to `nowMs + interval`.
    static qint64 nextBeat(qint64 nowMs, int interval);
    static qint64 beatNearOneInterval(qint64 nowMs, int interval);

signals:
    void timeout();

private:
    friend class BeatDispatcher;
    void arm(qint64 dueMs);

    int m_interval = 0;
    qint64 m_dueMs = 0;  // wall-clock milliseconds since the epoch
    bool m_active = false;
    bool m_firing = false;
};
