// SIGTERM, SIGINT, SIGHUP and SIGQUIT turned into a Qt signal on the event loop; SIGPIPE, SIGUSR1
// and SIGUSR2 made harmless.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; one instance per process.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
