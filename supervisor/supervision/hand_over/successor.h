// The successor a supervisor leaves when it hands over: it waits for the control panel to finish
// the update (or to die), then starts the supervisor again on whatever program is in place.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

/// The successor's first argument; the slot option follows.
inline constexpr char kAfterUpdateOption[] = "--after-update";
/// The first argument of the supervisor the successor starts: "--resumed=<reason>".
inline constexpr char kResumedOption[] = "--resumed=";

/// The program and arguments that start the successor of hand-over slot `slot`.
QStringList successorWords(const QString& programFolder, int slot);

enum class SuccessorTurn {
    Resume,  // the supervisor is to be started now
    Taken,   // another supervisor took the slot: nothing to do
    Blocked, // the folder stays locked by a supervisor that does not take the slot
};

struct SuccessorWait {
    SuccessorTurn turn = SuccessorTurn::Resume;
    QString reason;     // Resume: "gone" (the panel died), "replaced" (the update ended), "late"
    qint64 holder = 0;  // Blocked: the pid holding the folder
};

struct SuccessorTimes {
    int updateMs = 20000;  // the longest wait for the panel to finish its copy
    int lockMs = 25000;    // the longest wait for the folder
    int stepMs = 100;
};

/// Waits for the turn of slot `slot`. `folderHolder` is 0 while the instance folder is free, else
/// the pid of its supervisor.
SuccessorWait awaitSuccessorTurn(const QString& programFolder, int slot, const std::function<qint64()>& folderHolder,
                                 const SuccessorTimes& times = {});

/// The successor's whole life: waits its turn, then runs `program` as "--resumed=<reason>
/// /UPTK<slot>" in its place. Returns an exit code when it does not.
int runSuccessor(const char* program, const char* slotOption, const std::function<qint64()>& folderHolder);

/// The log entry of a supervisor started by its successor, for a reason of SuccessorWait.
QString resumedEntry(const QString& reason);
