// The faults zelt can be asked to show after a while: a freeze, a crash, an error box.
#pragma once

#include <QObject>
#include <QString>

#include "mockserver/zelt_options.h"

class QWidget;

/// Arms one single-shot timer per fault the options ask for.
class ServerFaults : public QObject {
    Q_OBJECT

public:
    /// The error box is shown over `window` and titled `title`, as a server's own box is.
    ServerFaults(const ZeltOptions& options, QWidget* window, const QString& title, QObject* parent = nullptr);

    /// Blocks the calling thread for good: its event loop, and so the query answers and the
    /// window's ping replies, stop, and only a signal ends the process.
    [[noreturn]] static void freeze();

    /// Ends the process with kCrashExitCode.
    static void crash();

    /// Shows the error box; closing it ends the program with exit code 1, as after a fatal error.
    void showErrorBox();

private:
    QWidget* m_window;
    QString m_title;
};
