// Supervisors the panel starts open minimised.
#include "controlpanel/gui/minimised_starts.h"

#include "platform/desktop.h"

namespace {

constexpr int kLookMs = 100;

}  // namespace

MinimisedStarts::MinimisedStarts(Supervisors& inner, Desktop& desktop, QObject* parent)
    : QObject(parent), m_inner(inner), m_desktop(desktop)
{
    m_look.setInterval(kLookMs);
    connect(&m_look, &QTimer::timeout, this, &MinimisedStarts::minimiseNewWindows);
}

qint64 MinimisedStarts::start(const QString& program, const QStringList& args, const QString& folder, int* err)
{
    const qint64 pid = m_inner.start(program, args, folder, err);
    if (pid > 0) {
        m_waiting[pid].start();
        m_look.start();
    }
    return pid;
}

void MinimisedStarts::minimiseNewWindows()
{
    if (!m_waiting.empty()) {
        for (const TopLevelWindow& w : m_desktop.windows()) {
            const auto it = m_waiting.find(w.pid);
            if (it == m_waiting.end() || w.dialog)
                continue;
            m_desktop.showWindow(w.id, ShowMode::Minimized);
            m_waiting.erase(it);
        }
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
        it = it->second.elapsed() >= kFollowMs || !m_inner.alive(it->first) ? m_waiting.erase(it) : std::next(it);
    if (m_waiting.empty()) {
        m_look.stop();
        emit settled();
    }
}
