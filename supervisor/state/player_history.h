// The player counts the query saw over the last hour, for the status page's chart.
#pragma once

#include <deque>
#include <vector>

#include <QtGlobal>

struct PlayerSample {
    qint64 atMs = 0;  // wall-clock milliseconds since the epoch
    int players = 0;
};

class PlayerHistory {
public:
    static constexpr qint64 kSpanMs = 60 * 60 * 1000;
    /// Replies closer together than this share one sample: a fast check interval must not
    /// make the hour's record grow past a few hundred entries.
    static constexpr qint64 kStepMs = 10 * 1000;

    void record(qint64 atMs, int players);
    /// The samples of the hour before `nowMs`, oldest first.
    std::vector<PlayerSample> lastHour(qint64 nowMs) const;
    std::size_t size() const { return m_samples.size(); }

private:
    std::deque<PlayerSample> m_samples;
};
