// The display of the desktop tests, set up by their runner.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "tests/child_process.h"

namespace desktoptest {

extern testkit::Child xvfb;
extern testkit::Child windowManager;
extern testkit::Child trayHost;
extern std::string display;
/// Why the desktop tests cannot run; empty when they can.
extern std::string skipReason;

bool startTrayHost();

/// Runs events until `done` holds; false after `ms`.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Where the desktop tests leave their pictures.
inline QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TALLOWICK_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/desktop");
    QDir().mkpath(folder);
    return folder;
}

/// The tray icon's own X window, which the tray host embeds.
inline QWidget* trayWindow()
{
    for (QWidget* w : QApplication::allWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return w;
    return nullptr;
}

}  // namespace desktoptest
