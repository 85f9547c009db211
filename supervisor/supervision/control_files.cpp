// Control files dropped by other programs, the server PID file, disable mode and the exit dialog.
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/folder_watch.h"
#include "platform/prompter.h"
#include "supervisor/config/keywords.h"
#include "supervisor/supervision/supervisor.h"

namespace {

const QString kShowFile = QStringLiteral("show.cmd");
const QString kStopFile = QStringLiteral("stop.cmd");
const QString kStartFile = QStringLiteral("start.cmd");
const QString kShutdownFile = QStringLiteral("shutdown.cmd");
const QString kDisableFile = QStringLiteral("disable.cmd");
const QString kServerPidFile = QStringLiteral("PROCESS.PID");

// Bits of the undeletable-file and folder-in-the-way announcements.
enum : quint8 { kShowBit = 1, kStopBit = 2, kStartBit = 4, kShutdownBit = 8, kDisableBit = 16 };

}  // namespace

void Supervisor::checkControlFiles()
{
    if (portSearchBusy || m_checkingControlFiles || m_closing)
        return;
    const QScopedValueRollback<bool> checking(m_checkingControlFiles, true);
    const QString folder = m_instanceFolder;
    if (folder.isEmpty())
        return;

    // One listing serves every name, and an unchanged folder is not listed again.
    m_controlFolder.refresh(folder);
    // Whatever this check does, it ends by deciding whether the next one needs the timer.
    const auto settle = qScopeGuard([this, folder] { sleepControlChecksIfIdle(folder); });
    // Present, or already gone: the announcement of an undeletable file is armed again. A folder
    // of the name is no control file (it cannot be deleted and would act at every check): the
    // log says once that it is in the way.
    auto present = [&](const QString& name, quint8 bit) {
        const bool there = m_controlFolder.contains(name);
        const QString folderInTheWay = m_controlFolder.folderNamed(name);
        if (!there)
            m_undeletableAnnounced &= static_cast<quint8>(~bit);
        if (folderInTheWay.isEmpty()) {
            m_folderAnnounced &= static_cast<quint8>(~bit);
        } else if (!(m_folderAnnounced & bit)) {
            m_folderAnnounced |= bit;
            m_log.append(QStringLiteral("A folder named ") + folderInTheWay + QStringLiteral(" is in the way: it is no control file"));
        }
        return there;
    };
    // Deletes a handled control file. A file that stays (a folder of that name, no write right)
    // is handled again at every check, so the log says once why; show and shutdown report too.
    auto deleteHandled = [&](const QString& name, quint8 bit, bool report) {
        const Removal r = removeAllSpellings(folder, name);
        if (r.err == 0) {
            m_undeletableAnnounced &= static_cast<quint8>(~bit);
            return;
        }
        if (m_undeletableAnnounced & bit)
            return;
        m_undeletableAnnounced |= bit;
        if (report)
            m_errors.report(failureText(QStringLiteral("delete"), folder + QLatin1Char('/') + r.stayed, r.err));
        else
            m_log.append(QStringLiteral("Cannot delete ") + r.stayed);
    };

    if (present(kShowFile, kShowBit)) {
        emit showWindowWanted();
        deleteHandled(kShowFile, kShowBit, true);
    }

    if (present(kStopFile, kStopBit)) {
        m_log.append(QStringLiteral("stop.cmd detected."));
        // A restart waiting out its delay counts as running: the stop abandons it.
        if (m_state.menuStopEnabled() || m_restartPending)
            requestStop();
        // Deleted even when the program ended meanwhile: a next instance must not stop its server.
        deleteHandled(kStopFile, kStopBit, false);
        if (m_closing)
            return;
    }

    if (present(kStartFile, kStartBit)) {
        m_log.append(QStringLiteral("start.cmd detected."));
        if (m_state.menuStartEnabled())
            requestStart();
        deleteHandled(kStartFile, kStartBit, false);
        if (m_closing)
            return;
    }

    if (present(kShutdownFile, kShutdownBit)) {
        m_log.append(QStringLiteral("Shutting down (shutdown.cmd)"));
        deleteHandled(kShutdownFile, kShutdownBit, true);
        closeOrdered();
        return;
    }

    if (present(kDisableFile, kDisableBit)) {
        if (disableMode == 0) {
            m_log.append(QStringLiteral("Entering disabled mode - templatedisabled.html will be used"));
            trayRunningPicture = QStringLiteral("TrayDisabledRunning");
            trayStoppedPicture = QStringLiteral("TrayDisabledStopped");
            if (!m_state.menuStartEnabled() || m_restartPending) {
                cycleTimer.stop();
                restartsHeld = true;
                stopServer();
                if (m_closing)
                    return;
            }
            disableMode = 255;
        }
        disableMenuCaption = QStringLiteral("Enable (Normal)");
    } else if (disableMode == 255) {
        m_log.append(QStringLiteral("Exiting disabled mode (returning to normal)"));
        trayRunningPicture = QStringLiteral("TrayRunning");
        trayStoppedPicture = QStringLiteral("TrayStopped");
        disableMode = 0;
        disableMenuCaption = QStringLiteral("Disable (lockout)");
        if (m_state.menuStartEnabled())
            requestStart();
    }
}

void Supervisor::watchControlFolder()
{
    if (m_platform.folderWatch)
        connect(m_platform.folderWatch, &FolderWatch::changed, this, [this] {
            if (!m_closing && !controlFileTimer.isActive())
                controlFileTimer.start();
        });
}

void Supervisor::sleepControlChecksIfIdle(const QString& folder)
{
    FolderWatch* watch = m_platform.folderWatch;
    if (!watch || m_closing)
        return;
    // A watch started now may have missed what came since the listing: one more check first.
    if (!watch->watching(folder)) {
        watch->watch(folder);
        return;
    }
    // Something to act on, or a name in the way, keeps the check running as before; so does a
    // listing that the folder's coarse time stamp cannot vouch for yet.
    if (!m_controlFolder.trusted())
        return;
    for (const QString& name : {kShowFile, kStopFile, kStartFile, kShutdownFile, kDisableFile}) {
        if (m_controlFolder.contains(name) || !m_controlFolder.folderNamed(name).isEmpty())
            return;
    }
    controlFileTimer.stop();
}

void Supervisor::toggleDisableFile()
{
    // Errors are ignored: the mode follows the file at the next check, whatever happened here.
    if (m_instanceFolder.isEmpty())
        return;
    if (disableMode != 0)
        removeAllSpellings(m_instanceFolder, kDisableFile);
    else
        writeFile(findFile(m_instanceFolder, kDisableFile), QByteArray());
}

void Supervisor::publishServerPid()
{
    // Before start-up has named the instance folder there is nowhere to write.
    if (m_instanceFolder.isEmpty())
        return;
    const qint64 id = m_state.menuStartEnabled() ? 0 : serverPid;
    const QByteArray content = crlfLines({QString::number(id)});
    const QString path = findFile(m_instanceFolder, kServerPidFile);
    // Most status changes leave the id as it was: the file is written only when it would change
    // (or has gone). Replaced through a rename so a reader never sees an empty file; failures
    // are ignored, and tried again at the next change.
    if (content == m_writtenProcessPid && path == m_writtenProcessPidPath && QFileInfo::exists(path))
        return;
    const bool written = writeFileAtomically(path, content, FileMode::Shared).ok();
    m_writtenProcessPid = written ? content : QByteArray();
    m_writtenProcessPidPath = path;
}

void Supervisor::confirmExit()
{
    // Cancel is the default of both questions: an answer nobody gave (a headless run takes the
    // default, a stray Enter takes the default button) must neither end supervision nor kill a
    // server with players on it. The question is logged, so the admin sees why nothing happened.
    const QString title = QStringLiteral("Tallowick");
    if (m_state.menuStartEnabled()) {
        const PromptAnswer answer = m_prompter->ask(title, QStringLiteral("Close Tallowick? "), PromptButtons::OkCancel,
                                                    PromptIcon::Question, PromptAnswer::Cancel);
        if (answer != PromptAnswer::Ok)
            return;
    } else {
        const PromptAnswer answer = m_prompter->ask(title,
                                                    QStringLiteral("Also close ") + maskSecrets(expandKeywords(m_state.commandLine())),
                                                    PromptButtons::YesNoCancel, PromptIcon::Question, PromptAnswer::Cancel);
        if (answer == PromptAnswer::Cancel)
            return;
        if (answer == PromptAnswer::No)
            leaveRunning = true;
    }
    closeOrdered();
}
