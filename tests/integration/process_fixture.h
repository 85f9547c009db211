// Runs the built programs as real processes in temporary instance folders.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// Folder of the built programs.
QString binDir();

/// Polls `done` until it holds or `timeoutMs` passes.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);

QByteArray readAll(const QString& path);

/// True once the process is gone or a zombie (its /proc entry lingers until reaped).
bool processGone(qint64 pid);
/// The server pid PROCESS.PID names in `folder` (0 when stopped or unreadable).
qint64 serverPidFrom(const QString& folder);
/// Field 22 of /proc/<pid>/stat: with the pid it names one process for good (a reused pid has
/// another); empty when the process is gone.
QByteArray startTimeOf(qint64 pid);
/// The inode of the file at `path` (links followed), -1 when there is none.
qint64 inodeOf(const QString& path);
/// The built zelt with a -port option, as a command line.
QByteArray zeltLine(int port);

/// tallowick.cfg as a fresh instance writes it.
extern const QByteArray kFreshSettings;
/// Writes tallowick.cfg: the fresh values with some lines (numbered from 1) replaced.
void writeSettings(const QString& folder, std::initializer_list<std::pair<int, const char*>> lines);
/// Creates an empty file in the folder (a control file).
void dropFile(const QString& folder, const QString& name);
/// Children of a process, from /proc.
QList<qint64> childrenOf(qint64 pid);
/// The command line of a process, NUL-separated; empty once it is gone.
QByteArray commandLineOf(qint64 pid);

/// Servers run in sessions of their own: one a failed test leaves behind is killed at the end, by
/// its pid, when that pid still runs the program it ran when it was added.
struct ServerCleanup {
    QList<QPair<qint64, QByteArray>> entries;
    ~ServerCleanup();
    qint64 add(qint64 pid);
};

/// One supervisor process; killed at the end of the test if still running.
class SupervisorProcess {
public:
    SupervisorProcess(const QString& folder, const QProcessEnvironment& env);
    ~SupervisorProcess();
    void start(const QStringList& args);
    qint64 pid() const { return m_process.processId(); }
    /// Sends the signal and waits for the exit; true when the process ended.
    bool stopWith(int signalNumber);
    QByteArray output();
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

/// Isolates registry store and instance locks from the rest of the machine.
struct IsolatedHost {
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    IsolatedHost();
    QString registryPath() const { return root.path() + QStringLiteral("/registry.ini"); }
    QString makeInstance(const QString& name) const;
};
