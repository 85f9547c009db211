// Tear-down: the order in which an instance goes away.
#include <QDir>

#include "platform/instance_locks.h"
#include "supervisor/supervision/error_mode.h"
#include "supervisor/supervision/pid_files.h"
#include "supervisor/supervision/supervisor.h"

void Supervisor::Form_QueryUnload(int& cancel, int UnloadMode)
{
    Q_UNUSED(cancel);
    Q_UNUSED(UnloadMode);
    closeMail();
    trayTimer.stop();
    emit trayIconWanted(false);
}

void Supervisor::Form_Unload(int& cancel)
{
    Q_UNUSED(cancel);
    controlFileTimer.stop();
    cycleTimer.stop();
    m_schedule->tickTimer.stop();
    trayTimer.stop();
    restartsHeld = true;
    if (updateSlot == 0 && !leaveRunning)
        stopServer();
    QDir::setCurrent(m_instanceFolder.isEmpty() ? QStringLiteral("/") : m_instanceFolder);
    m_log.append(QStringLiteral("Closed Tallowick"));
    emit trayIconWanted(false);
    stopWebServer();
    closeSockets();
    emit closeDialogsWanted();

    // From here on failures are ignored.
    deleteSupervisorPidFile(m_instanceFolder);
    if (instanceCount() == 1)
        restoreErrorMode(m_platform.registry);
    m_platform.instances.release();
}

void Supervisor::Form_Terminate()
{
    closeRemoteHost();
}

void Supervisor::runTearDown(int UnloadMode)
{
    // A stop signal during a tear-down (its waits run events) must not start a second one.
    if (m_closing)
        return;
    m_closing = true;
    int cancel = UnloadMode == 1 ? 1 : 0;
    Form_QueryUnload(cancel, UnloadMode);
    cancel = 0;
    Form_Unload(cancel);
    Form_Terminate();
    m_ended = true;
    emit programEnded();
}

void Supervisor::closeFromWindow()
{
    runTearDown(0);
}

void Supervisor::closeOrdered()
{
    runTearDown(1);
}
