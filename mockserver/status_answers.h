// zelt's answers to the status queries of the game it stands for, as bytes.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "mockserver/zelt_options.h"

/// What an answer reports.
struct ReportedStatus {
    QString hostname;
    QString map;
    QString folder;       // the game folder (-game)
    int players = 0;
    int maxPlayers = 0;
    bool password = false;
    quint16 port = 0;
};

ReportedStatus reportedStatus(const ZeltOptions& options);

/// The answer to one request datagram, or nothing for a datagram that is no request zelt knows.
/// `challenge` is the 4-byte challenge this sender must give back (Source only): a request
/// without it, or with another, is answered with the challenge instead (S2C_CHALLENGE).
std::optional<QByteArray> answerRequest(StatusProtocol protocol, const QByteArray& request, const ReportedStatus& status,
                                        const QByteArray& challenge);

/// A datagram zelt sends never grows past this, as a game server's single-packet answer.
inline constexpr qsizetype kMaxAnswerSize = 1400;
