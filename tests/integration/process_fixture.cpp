// Process fixture.
#include "process_fixture.h"

#include <csignal>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "tests/child_process.h"

const QByteArray kFreshSettings =
    "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n5\r\n0\r\n\r\nyou@example.com\r\n\r\n\r\n\r\n"
    "0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n5\r\n0\r\n1\r\n\r\n\r\n0\r\n";

void writeSettings(const QString& folder, std::initializer_list<std::pair<int, const char*>> lines)
{
    QList<QByteArray> all = kFreshSettings.split('\n');
    for (const auto& [line, value] : lines)
        all[line - 1] = QByteArray(value) + '\r';
    QFile cfg(folder + QStringLiteral("/tallowick.cfg"));
    if (cfg.open(QIODevice::WriteOnly))
        cfg.write(all.join('\n'));
}

void dropFile(const QString& folder, const QString& name)
{
    QFile f(folder + QLatin1Char('/') + name);
    f.open(QIODevice::WriteOnly);
}

QList<qint64> childrenOf(qint64 pid)
{
    // Each thread lists the children it started.
    QList<qint64> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& word : readAll(tasks + QLatin1Char('/') + task + QStringLiteral("/children")).split(' '))
            if (!word.trimmed().isEmpty())
                out << word.trimmed().toLongLong();
    return out;
}

QByteArray commandLineOf(qint64 pid)
{
    return processGone(pid) ? QByteArray() : readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

ServerCleanup::~ServerCleanup()
{
    for (const auto& [pid, argv] : entries)
        if (!argv.isEmpty() && commandLineOf(pid) == argv)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
}

qint64 ServerCleanup::add(qint64 pid)
{
    entries.append({pid, commandLineOf(pid)});
    return pid;
}

QString binDir()
{
    return qEnvironmentVariable("TALLOWICK_BIN_DIR");
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return testkit::waitUntil(done, timeoutMs);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool processGone(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

qint64 serverPidFrom(const QString& folder)
{
    return readAll(folder + QStringLiteral("/PROCESS.PID")).trimmed().toLongLong();
}

QByteArray startTimeOf(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

qint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_ino) : -1;
}

QByteArray zeltLine(int port)
{
    return QFile::encodeName(binDir()) + "/zelt -port " + QByteArray::number(port);
}

SupervisorProcess::SupervisorProcess(const QString& folder, const QProcessEnvironment& env)
{
    m_process.setWorkingDirectory(folder);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SupervisorProcess::~SupervisorProcess()
{
    // A supervisor left running by a failed test: SIGTERM first, so it takes its server along.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void SupervisorProcess::start(const QStringList& args)
{
    m_process.start(binDir() + QStringLiteral("/tallowick"), args);
    m_process.waitForStarted(10000);
}

bool SupervisorProcess::stopWith(int signalNumber)
{
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    const bool ended = m_process.waitForFinished(20000);
    m_output += m_process.readAll();
    return ended;
}

QByteArray SupervisorProcess::output()
{
    // No event loop here: let QProcess take in what the pipe holds.
    if (m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(10);
    m_output += m_process.readAll();
    return m_output;
}

IsolatedHost::IsolatedHost()
{
    env.insert(QStringLiteral("TALLOWICK_REGISTRY"), registryPath());
    const QString runtime = root.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
}

QString IsolatedHost::makeInstance(const QString& name) const
{
    const QString folder = root.path() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}
