// Warnings of a condition that is checked again and again: written once, counted, then closed.
#pragma once

#include <vector>

#include <QString>

#include "platform/log_sink.h"

/// Passes each warning to the log the first time it comes; while it keeps coming it is only
/// counted. Once it stops coming (a round ends without it, or the cause is mended), an entry
/// "Cleared after N times: <warning>" says how often it came, when that was more than once.
class RepeatedWarnings : public LogSink {
public:
    explicit RepeatedWarnings(LogSink& log) : m_log(log) {}

    /// A warning of the current round.
    void append(const QString& warning) override;
    /// Ends one round of checks (one reading of a file): warnings not given in it are over.
    void endRound();
    /// Every warning is over: what caused them works again.
    void clear();
    /// No warning is current.
    bool quiet() const { return m_current.empty(); }
    /// Times the warning came since it was first written; 0 when it is not current.
    int count(const QString& warning) const;

private:
    struct Current {
        QString text;
        int count = 0;
        bool seenThisRound = false;
    };
    void close(const Current& current);

    LogSink& m_log;
    std::vector<Current> m_current;
};
