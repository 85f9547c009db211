// zelt's faults.
#include "mockserver/server_faults.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

ServerFaults::ServerFaults(const ZeltOptions& options, QWidget* window, const QString& title, QObject* parent)
    : QObject(parent), m_window(window), m_title(title)
{
    if (options.freezeAfterMs)
        QTimer::singleShot(*options.freezeAfterMs, this, [] { freeze(); });
    if (options.crashAfterMs)
        QTimer::singleShot(*options.crashAfterMs, this, [] { crash(); });
    if (options.dialogAfterMs)
        QTimer::singleShot(*options.dialogAfterMs, this, [this] { showErrorBox(); });
}

void ServerFaults::freeze()
{
    std::fputs("zelt: frozen, as asked by -freeze-after\n", stderr);
    for (;;)
        ::pause();
}

void ServerFaults::crash()
{
    std::fputs("zelt: crashing, as asked by -crash-after\n", stderr);
    // No clean-up on the way out, as a crash would not do one either.
    std::fflush(nullptr);
    std::_Exit(kCrashExitCode);
}

void ServerFaults::showErrorBox()
{
    auto* box = new QMessageBox(QMessageBox::Critical, m_title,
                                QStringLiteral("Fatal error: the server stopped, as asked by -dialog-after."),
                                QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box of a server that failed: closing it ends the server, whichever way it is closed.
    connect(box, &QDialog::finished, qApp, [] { QCoreApplication::exit(1); });
    box->open();
}
