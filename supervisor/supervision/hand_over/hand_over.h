// Handing the server over to the next supervisor when the control panel updates the program, and
// taking it over as that next supervisor.
#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "supervisor/supervision/hand_over/hand_over_record.h"

struct EngineContext;
struct OptionToken;
class ServerCommandLine;
class ServerLifecycle;

class HandOver : public QObject {
    Q_OBJECT
public:
    HandOver(const EngineContext& context, const ServerLifecycle& lifecycle, const ServerCommandLine& commandLine,
             QObject* parent = nullptr);

    /// Started with --headless: a successor is too.
    void setStartedHeadless(bool headless) { m_headless = headless; }
    /// Started by the successor of a hand-over: the log says why (a reason of SuccessorWait).
    void setResumedBy(const QString& reason) { m_resumedBy = reason; }

    /// /UPTK<n>: this supervisor resumes hand-over slot n. The slot's options go before `line`
    /// (the option loop applies them); its server command line waits for serverCommandLine().
    void takeSlotOption(const OptionToken& option, QString& line);
    /// Each leading option start-up applied, as written: a successor is given the same.
    void noteOption(const OptionToken& option);
    /// The server command line once the options are taken: the resumed slot's, followed by what
    /// is left of the given line; else that rest alone. A successor's resume is logged here.
    QString serverCommandLine(const QString& rest);

    /// A hand-over is under way: as the successor, the next launch resumes; as the predecessor,
    /// the shut-down leaves the server running.
    bool due() const { return m_slot != 0; }
    int slot() const { return m_slot; }
    /// The slot's launch record, read and deleted.
    std::optional<HandOverRecord> takeRecord() const;
    void done() { m_slot = 0; }
    /// When a control panel has raised the update signal: records how to resume and hands over.
    void checkSelfUpdate();

signals:
    /// The slot is written: the supervisor closes and leaves the server running.
    void handedOver();

private:
    QByteArray resumeArguments() const;
    HandOverRecord launchRecord() const;
    void startSuccessor(int slot);

    const EngineContext& m_context;
    const ServerLifecycle& m_lifecycle;
    const ServerCommandLine& m_commandLine;
    quint8 m_slot = 0;
    // A missing hand-over counter is said once.
    bool m_counterAnnounced = false;
    bool m_headless = false;
    QString m_resumedBy;
    QStringList m_options;
    std::optional<QString> m_resumedLine;
};
