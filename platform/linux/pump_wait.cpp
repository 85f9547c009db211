// Nested event loop wait.
#include "platform/linux/pump_wait.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void QtPumpWait::runPendingEvents()
{
    if (!m_held)
        QCoreApplication::processEvents();
}

void QtPumpWait::waitWithEvents(int ms)
{
    if (m_held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms));
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms < 0 ? 0 : ms);
    // Returns early when the application is asked to exit, which quits every loop.
    loop.exec();
}
