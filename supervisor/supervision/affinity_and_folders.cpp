// Processor affinity of the server, and the folder cleaner of the reinstall marker.
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>

#include "supervisor/config/known_programs.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::SetCpuAffinity()
{
    if (!m_server || serverPid == 0)
        return;
    if (systemMask == 0)
        systemMask = m_platform.processes.systemAffinity();
    const quint32 chosen = static_cast<quint32>(m_settings.CpuAffinity);
    quint32 mask = systemMask;
    if (chosen != 0 && !(m_settings.CpuAffinityOnlyOnStart == 1 && tickCount >= 29)) {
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
    m_log.WriteLog(entry + QString::fromLocal8Bit(std::strerror(err)));
}

bool Supervisor::CleanFolder(const QString& Mypath)
{
    QString folder = Mypath.isEmpty() ? serverFolder : Mypath;
    if (folder.isEmpty())
        folder = QDir::currentPath();
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    // Never wipe the instance (its settings and logs), a folder holding it, "/" or the home folder.
    const QString instance = QDir::cleanPath(m_instanceFolder);
    const QString home = QDir::cleanPath(QDir::homePath());
    const bool holdsInstance = instance == folder || instance.startsWith(folder + QLatin1Char('/')) || folder == QLatin1String("/");
    const bool holdsHome = home == folder || home.startsWith(folder + QLatin1Char('/'));
    if (holdsInstance || holdsHome) {
        m_log.WriteLog(QStringLiteral("Reinstall refused: ") + folder + QStringLiteral(" holds the instance folder or the home folder"));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        m_log.WriteLog(QStringLiteral("Reinstall refused: ") + folder + QStringLiteral(" is not a folder"));
        return false;
    }

    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        bool ok = true;
        if (entry.isDir() && !entry.isSymLink())
            ok = QDir(entry.absoluteFilePath()).removeRecursively();
        else
            ok = QFile::remove(entry.absoluteFilePath());
        if (!ok)
            reportFailure(EACCES, 2, "CleanFolder(Mypath As String)");
    }
    return true;
}
