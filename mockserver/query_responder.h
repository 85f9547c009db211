// The UDP socket on which zelt answers status queries.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include "mockserver/status_answers.h"

/// Answers every request datagram on its port, on the event loop of the thread it lives in:
/// when that loop stops, so do the answers.
class QueryResponder : public QObject {
    Q_OBJECT

public:
    QueryResponder(StatusProtocol protocol, const ReportedStatus& status, QObject* parent = nullptr);

    /// Binds the port; on failure `error` says why in words.
    bool listen(const QString& address, quint16 port, QString& error);

    /// The challenge `sender` must give back: the same for one address and port for the life
    /// of the process, so no state is kept per client, and unguessable to anybody else.
    QByteArray challengeFor(const QHostAddress& sender, quint16 port) const;

private:
    void answerPending();

    QUdpSocket m_socket;
    StatusProtocol m_protocol;
    ReportedStatus m_status;
    QByteArray m_secret;
};
