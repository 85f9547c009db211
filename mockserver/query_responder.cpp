// zelt's query socket.
#include "mockserver/query_responder.h"

#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QRandomGenerator>

namespace {

constexpr int kSecretWords = 4;
constexpr qint64 kMaxRequestSize = 1400;

}  // namespace

QueryResponder::QueryResponder(StatusProtocol protocol, const ReportedStatus& status, QObject* parent)
    : QObject(parent), m_protocol(protocol), m_status(status)
{
    for (int i = 0; i < kSecretWords; ++i) {
        const quint32 word = QRandomGenerator::system()->generate();
        m_secret.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    connect(&m_socket, &QUdpSocket::readyRead, this, &QueryResponder::answerPending);
}

bool QueryResponder::listen(const QString& address, quint16 port, QString& error)
{
    const QHostAddress host(address);
    if (host.isNull()) {
        error = QStringLiteral("cannot answer queries on %1: not an IP address").arg(address);
        return false;
    }
    if (!m_socket.bind(host, port)) {
        error = QStringLiteral("cannot answer queries on %1 port %2: %3").arg(address).arg(port).arg(m_socket.errorString());
        return false;
    }
    return true;
}

QByteArray QueryResponder::challengeFor(const QHostAddress& sender, quint16 port) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_secret);
    hash.addData(sender.toString().toUtf8());
    hash.addData(QByteArray::number(port));
    QByteArray challenge = hash.result().left(4);
    // All ones asks for a challenge, so it can never be one.
    if (challenge == QByteArray("\xFF\xFF\xFF\xFF", 4))
        challenge[0] = 0;
    return challenge;
}

void QueryResponder::answerPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram request = m_socket.receiveDatagram(kMaxRequestSize);
        if (!request.isValid())
            continue;
        const quint16 port = static_cast<quint16>(request.senderPort());
        const auto answer = answerRequest(m_protocol, request.data(), m_status, challengeFor(request.senderAddress(), port));
        if (answer)
            m_socket.writeDatagram(*answer, request.senderAddress(), port);
    }
}
