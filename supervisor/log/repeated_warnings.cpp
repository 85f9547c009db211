// Repeated warnings.
#include "supervisor/log/repeated_warnings.h"

#include <algorithm>

void RepeatedWarnings::append(const QString& warning)
{
    for (Current& c : m_current) {
        if (c.text == warning) {
            ++c.count;
            c.seenThisRound = true;
            return;
        }
    }
    m_current.push_back({warning, 1, true});
    m_log.append(warning);
}

void RepeatedWarnings::endRound()
{
    for (const Current& c : m_current) {
        if (!c.seenThisRound)
            close(c);
    }
    std::erase_if(m_current, [](const Current& c) { return !c.seenThisRound; });
    for (Current& c : m_current)
        c.seenThisRound = false;
}

void RepeatedWarnings::clear()
{
    for (const Current& c : m_current)
        close(c);
    m_current.clear();
}

int RepeatedWarnings::count(const QString& warning) const
{
    const auto it = std::find_if(m_current.begin(), m_current.end(), [&](const Current& c) { return c.text == warning; });
    return it == m_current.end() ? 0 : it->count;
}

void RepeatedWarnings::close(const Current& current)
{
    // A warning that came once needs no count: the entry that shows it mended says enough.
    if (current.count > 1)
        m_log.append(QStringLiteral("Cleared after %1 times: ").arg(current.count) + current.text);
}
