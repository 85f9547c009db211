// Processor affinity of the server, and the folder cleaner of the reinstall marker.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "supervisor/config/known_programs.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::applyAffinity()
{
    if (!m_server || serverPid == 0)
        return;
    if (systemMask == 0)
        systemMask = m_platform.processes.systemAffinity();
    const quint32 chosen = static_cast<quint32>(m_settings.cpuAffinity);
    quint32 mask = systemMask;
    if (chosen != 0 && !(m_settings.cpuAffinityOnlyOnStart == 1 && tickCount >= 29)) {
        mask = chosen;
    } else if (tickCount < 5) {
        const QString line = launchedCommandLine;
        if (runsProgram(line, QStringLiteral("CODMP.EXE")) || runsProgram(line, QStringLiteral("COD2MP_S.EXE"))
            || runsProgram(line, QStringLiteral("CODUOMP.EXE")))
            mask = 1;
    }
    // Applied only when it changes: threads the server makes later inherit it.
    if (mask == processMask)
        return;
    processMask = mask;
    warnRefusedOnce(m_affinityWarned, QStringLiteral("Processor affinity refused: "), m_server->setAffinity(mask));
}

void Supervisor::warnRefusedOnce(bool& warned, const QString& entry, int err)
{
    if (err == 0 || err == ESRCH || warned)
        return;
    warned = true;
    m_log.append(entry + QString::fromLocal8Bit(std::strerror(err)));
}

bool Supervisor::wipeServerFolder(const QString& Mypath)
{
    QString folder = Mypath.isEmpty() ? serverFolder : Mypath;
    if (folder.isEmpty())
        folder = QDir::currentPath();
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    // Never wipe the instance (its settings and logs), the supervisor's own program, "/" or the
    // home folder, nor any folder that holds one of them.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const auto holds = [&](const QString& inside) {
        for (const QString& f : {folder, real}) {
            const QString path = QDir::cleanPath(inside);
            if (!f.isEmpty() && (f == QLatin1String("/") || path == f || path.startsWith(f + QLatin1Char('/'))))
                return true;
        }
        return false;
    };
    const QString program = m_programFolder.isEmpty() ? QString() : QFileInfo(m_programFolder).canonicalFilePath();
    if (holds(m_instanceFolder) || holds(QDir::homePath()) || (!program.isEmpty() && (holds(program) || holds(m_programFolder)))) {
        m_log.append(QStringLiteral("Reinstall refused: ") + folder
                       + QStringLiteral(" holds the instance folder, the home folder or the program folder"));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        m_log.append(QStringLiteral("Reinstall refused: ") + folder + QStringLiteral(" is not a folder"));
        return false;
    }

    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            if (!QDir(path).removeRecursively())
                m_errors.report(QStringLiteral("Cannot delete ") + path + QStringLiteral(": some of what it holds could not be removed"));
        } else if (::unlink(QFile::encodeName(path).constData()) != 0) {
            m_errors.report(failureText(QStringLiteral("delete"), path, errno));
        }
    }
    return true;
}
