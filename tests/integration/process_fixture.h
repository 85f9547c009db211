// Runs the built programs as real processes in temporary instance folders.
#pragma once

#include <functional>
#include <memory>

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
