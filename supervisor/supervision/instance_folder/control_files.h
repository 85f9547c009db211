// Control files other programs drop into the instance folder (show, stop, start, shutdown,
// disable), and disable mode.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "supervisor/supervision/instance_folder/folder_listing.h"

struct EngineContext;

class ControlFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 2000;

    explicit ControlFiles(const EngineContext& context, QObject* parent = nullptr);

    /// Starts the 2 s check; with a folder watch it sleeps while the folder holds no control file.
    void start();
    void stop();
    /// One check of the folder: acts on each file present and deletes it.
    void checkControlFiles();
    /// Creates disable.cmd, or deletes it in disabled mode; the mode follows at the next check.
    void toggleDisableFile();

    bool disabled() const { return m_disabled; }
    QString disableMenuCaption() const { return m_disableMenuCaption; }
    /// Tray pictures in use: the normal or the disabled pair.
    QString trayRunningPicture() const { return m_trayRunningPicture; }
    QString trayStoppedPicture() const { return m_trayStoppedPicture; }
    QTimer& timer() { return m_timer; }

signals:
    void showRequested();
    /// stop.cmd: the supervisor decides whether a server runs that the stop concerns.
    void stopRequested();
    void startRequested();
    void shutDownRequested();
    /// disable.cmd appeared: the server is stopped and held stopped.
    void disableEntered();
    /// disable.cmd went away: the server starts again.
    void disableLeft();

private:
    // With a folder watch, the check stops while the folder holds no control file, and a change
    // in the folder starts it again: an idle supervisor sleeps instead of polling.
    void watchFolder();
    void sleepIfIdle(const QString& folder);

    const EngineContext& m_context;
    QTimer m_timer;
    // A check whose stop or launch runs events must not start a second check inside it.
    bool m_checking = false;
    // A control file that cannot be deleted, or a folder of its name, is announced once, one bit
    // per file, until it has gone.
    quint8 m_undeletableAnnounced = 0;
    quint8 m_folderAnnounced = 0;
    FolderListing m_listing;
    bool m_disabled = false;
    QString m_disableMenuCaption = QStringLiteral("Disable Tallowick");
    QString m_trayRunningPicture = QStringLiteral("TrayRunning");
    QString m_trayStoppedPicture = QStringLiteral("TrayStopped");
};
