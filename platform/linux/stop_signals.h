// The signals that would end the program turned into a Qt signal on the event loop; SIGPIPE,
// SIGUSR1, SIGUSR2 and SIGXFSZ made harmless.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; one instance per process.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    /// TERM, INT and QUIT: sent again while a stop waits for the server, they end the wait.
    static bool hurriesStop(int signalNumber);

signals:
    void stopRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
