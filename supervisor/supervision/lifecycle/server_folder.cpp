// The server's folder: made current before a launch, wiped for a reinstall.
#include "supervisor/supervision/lifecycle/server_lifecycle.h"

#include <cerrno>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/text/folder_names.h"
#include "platform/error_report.h"
#include "supervisor/config/server_path.h"
#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/engine_context.h"

void ServerLifecycle::enterServerFolder()
{
    SupervisorState& state = m_context.state;
    state.setServerFolderText(QStringLiteral("Server Dir: ") + currentFolder());
    if (const std::optional<ServerFolder> found = serverFolderOf(state.launchLine(), m_context.instanceFolder())) {
        if (enterFolder(found->folder) == 0) {
            m_serverFolder = currentFolder() + QLatin1Char('/');
            state.setServerFolderText(QStringLiteral("Server Dir: ") + currentFolder());
            m_lastPathError.clear();
        } else {
            // A failed start is tried again every cycle: the same missing folder is logged once.
            const QString entry = QStringLiteral("Drive/Path (") + found->folder + QStringLiteral("/)invalid. Please check command line");
            if (entry != m_lastPathError)
                m_context.log.append(entry);
            m_lastPathError = entry;
            state.setStatusText(QStringLiteral("Path Error"));
        }
    }
    state.setStatusText(QStringLiteral("Loading"));
}

bool ServerLifecycle::wipeServerFolder(const QString& which)
{
    QString folder = which.isEmpty() ? m_serverFolder : which;
    if (folder.isEmpty())
        folder = currentFolder();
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
    const QString& programFolder = m_context.programFolder();
    const QString program = programFolder.isEmpty() ? QString() : QFileInfo(programFolder).canonicalFilePath();
    if (holds(m_context.instanceFolder()) || holds(QDir::homePath())
        || (!program.isEmpty() && (holds(program) || holds(programFolder)))) {
        m_context.log.append(QStringLiteral("Reinstall refused: ") + folder
                             + QStringLiteral(" holds the instance folder, the home folder or the program folder"));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        m_context.log.append(QStringLiteral("Reinstall refused: ") + folder + QStringLiteral(" is not a folder"));
        return false;
    }

    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            if (!QDir(path).removeRecursively())
                m_context.errors.report(QStringLiteral("Cannot delete ") + path + QStringLiteral(": some of what it holds could not be removed"));
        } else if (::unlink(QFile::encodeName(path).constData()) != 0) {
            m_context.errors.report(failureText(QStringLiteral("delete"), path, errno));
        }
    }
    return true;
}
