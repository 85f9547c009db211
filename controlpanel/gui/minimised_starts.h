// Supervisors the panel starts open minimised: their first window is iconified as soon as it
// appears, so a hundred starts do not pile windows over the panel.
#pragma once

#include <map>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "controlpanel/core/supervisors.h"

class Desktop;

class MinimisedStarts : public QObject, public Supervisors {
    Q_OBJECT
public:
    MinimisedStarts(Supervisors& inner, Desktop& desktop, QObject* parent = nullptr);

    bool isSupervisor(qint64 pid, qint64 notStartedAfterMs) override { return m_inner.isSupervisor(pid, notStartedAfterMs); }
    qint64 folderHolder(const QString& folder) override { return m_inner.folderHolder(folder); }
    bool alive(qint64 pid) override { return m_inner.alive(pid); }
    qint64 start(const QString& program, const QStringList& args, const QString& folder, int* err) override;

    /// Started supervisors whose window has not shown yet.
    int waiting() const { return static_cast<int>(m_waiting.size()); }
    /// One look for their windows (the timer's tick).
    void minimiseNewWindows();

    /// How long a start is followed: a supervisor that shows no window by then has none.
    static constexpr int kFollowMs = 30000;

signals:
    /// No started supervisor is waited for any more.
    void settled();

private:
    Supervisors& m_inner;
    Desktop& m_desktop;
    std::map<qint64, QElapsedTimer> m_waiting;
    QTimer m_look;
};
