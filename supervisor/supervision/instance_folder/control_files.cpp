// Control files: one listing per check, each file acted on and deleted, disable mode.
#include "supervisor/supervision/instance_folder/control_files.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/folder_watch.h"
#include "supervisor/log/event_log.h"
#include "supervisor/supervision/engine_context.h"

namespace {

const QString kShowFile = QStringLiteral("show.cmd");
const QString kStopFile = QStringLiteral("stop.cmd");
const QString kStartFile = QStringLiteral("start.cmd");
const QString kShutdownFile = QStringLiteral("shutdown.cmd");
const QString kDisableFile = QStringLiteral("disable.cmd");

// Bits of the undeletable-file and folder-in-the-way announcements.
enum : quint8 { kShowBit = 1, kStopBit = 2, kStartBit = 4, kShutdownBit = 8, kDisableBit = 16 };

}  // namespace

ControlFiles::ControlFiles(const EngineContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &ControlFiles::checkControlFiles);
}

void ControlFiles::start()
{
    m_timer.start();
    watchFolder();
}

void ControlFiles::stop()
{
    m_timer.stop();
}

void ControlFiles::checkControlFiles()
{
    if (m_checking || m_context.closing())
        return;
    const QScopedValueRollback<bool> checking(m_checking, true);
    const QString folder = m_context.instanceFolder();
    if (folder.isEmpty())
        return;
    EventLog& log = m_context.log;

    // One listing serves every name, and an unchanged folder is not listed again.
    m_listing.refresh(folder);
    // Whatever this check does, it ends by deciding whether the next one needs the timer.
    const auto settle = qScopeGuard([this, folder] { sleepIfIdle(folder); });
    // Present, or already gone: the announcement of an undeletable file is armed again. A folder
    // of the name is no control file (it cannot be deleted and would act at every check): the
    // log says once that it is in the way.
    auto present = [&](const QString& name, quint8 bit) {
        const bool there = m_listing.contains(name);
        const QString folderInTheWay = m_listing.folderNamed(name);
        if (!there)
            m_undeletableAnnounced &= static_cast<quint8>(~bit);
        if (folderInTheWay.isEmpty()) {
            m_folderAnnounced &= static_cast<quint8>(~bit);
        } else if (!(m_folderAnnounced & bit)) {
            m_folderAnnounced |= bit;
            log.append(QStringLiteral("A folder named ") + folderInTheWay + QStringLiteral(" is in the way: it is no control file"));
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
            m_context.errors.report(failureText(QStringLiteral("delete"), folder + QLatin1Char('/') + r.stayed, r.err));
        else
            log.append(QStringLiteral("Cannot delete ") + r.stayed);
    };

    if (present(kShowFile, kShowBit)) {
        emit showRequested();
        deleteHandled(kShowFile, kShowBit, true);
    }

    if (present(kStopFile, kStopBit)) {
        log.append(QStringLiteral("stop.cmd detected."));
        emit stopRequested();
        // Deleted even when the program ended meanwhile: a next instance must not stop its server.
        deleteHandled(kStopFile, kStopBit, false);
        if (m_context.closing())
            return;
    }

    if (present(kStartFile, kStartBit)) {
        log.append(QStringLiteral("start.cmd detected."));
        emit startRequested();
        deleteHandled(kStartFile, kStartBit, false);
        if (m_context.closing())
            return;
    }

    if (present(kShutdownFile, kShutdownBit)) {
        log.append(QStringLiteral("Shutting down (shutdown.cmd)"));
        deleteHandled(kShutdownFile, kShutdownBit, true);
        emit shutDownRequested();
        return;
    }

    if (present(kDisableFile, kDisableBit)) {
        if (!m_disabled) {
            log.append(QStringLiteral("Entering disabled mode - templatedisabled.html will be used"));
            m_trayRunningPicture = QStringLiteral("TrayDisabledRunning");
            m_trayStoppedPicture = QStringLiteral("TrayDisabledStopped");
            emit disableEntered();
            if (m_context.closing())
                return;
            m_disabled = true;
        }
        m_disableMenuCaption = QStringLiteral("Enable (Normal)");
    } else if (m_disabled) {
        log.append(QStringLiteral("Exiting disabled mode (returning to normal)"));
        m_trayRunningPicture = QStringLiteral("TrayRunning");
        m_trayStoppedPicture = QStringLiteral("TrayStopped");
        m_disabled = false;
        m_disableMenuCaption = QStringLiteral("Disable (lockout)");
        emit disableLeft();
    }
}

void ControlFiles::watchFolder()
{
    if (FolderWatch* watch = m_context.platform.folderWatch)
        connect(watch, &FolderWatch::changed, this, [this] {
            if (!m_context.closing() && !m_timer.isActive())
                m_timer.start();
        });
}

void ControlFiles::sleepIfIdle(const QString& folder)
{
    FolderWatch* watch = m_context.platform.folderWatch;
    if (!watch || m_context.closing())
        return;
    // A watch started now may have missed what came since the listing: one more check first.
    if (!watch->watching(folder)) {
        watch->watch(folder);
        return;
    }
    // Something to act on, or a name in the way, keeps the check running as before; so does a
    // listing that the folder's coarse time stamp cannot vouch for yet.
    if (!m_listing.trusted())
        return;
    for (const QString& name : {kShowFile, kStopFile, kStartFile, kShutdownFile, kDisableFile}) {
        if (m_listing.contains(name) || !m_listing.folderNamed(name).isEmpty())
            return;
    }
    m_timer.stop();
}

void ControlFiles::toggleDisableFile()
{
    // Errors are ignored: the mode follows the file at the next check, whatever happened here.
    const QString& folder = m_context.instanceFolder();
    if (folder.isEmpty())
        return;
    if (m_disabled)
        removeAllSpellings(folder, kDisableFile);
    else
        writeFile(findFile(folder, kDisableFile), QByteArray());
}
