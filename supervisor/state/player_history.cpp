// Player counts of the last hour.
#include "supervisor/state/player_history.h"

void PlayerHistory::record(qint64 atMs, int players)
{
    // A clock set back would leave samples from the future that never age out.
    while (!m_samples.empty() && m_samples.back().atMs > atMs)
        m_samples.pop_back();
    while (!m_samples.empty() && m_samples.front().atMs < atMs - kSpanMs)
        m_samples.pop_front();
    // A sample keeps the time of the step's first reply, so a steady stream of replies cannot
    // push it along forever; later replies of the step only update its count.
    if (!m_samples.empty() && atMs - m_samples.back().atMs < kStepMs) {
        m_samples.back().players = players;
        return;
    }
    m_samples.push_back({atMs, players});
}

std::vector<PlayerSample> PlayerHistory::lastHour(qint64 nowMs) const
{
    std::vector<PlayerSample> out;
    for (const PlayerSample& s : m_samples) {
        if (s.atMs >= nowMs - kSpanMs && s.atMs <= nowMs)
            out.push_back(s);
    }
    return out;
}
