// Nested event loop wait.
#include "platform/linux/pump_wait.h"

#include <QEventLoop>
#include <QTimer>

void QtPumpWait::PumpWait(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms < 0 ? 0 : ms);
    // Returns early when the application is asked to exit, which quits every loop.
    loop.exec();
}
