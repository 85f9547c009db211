// A port nobody uses at the moment, for TCP and UDP alike (game servers answer queries on UDP),
// below the kernel's ephemeral ports (so no outgoing connection takes it meanwhile). Each call
// moves on, so two calls give two ports.
#pragma once

#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

inline quint16 freePort()
{
    static quint32 next = 20000 + static_cast<quint32>(::getpid()) % 10000;
    for (;; next = next >= 32000 ? 20000 : next + 7) {
        QTcpServer probe;
        QUdpSocket datagrams;
        if (probe.listen(QHostAddress::AnyIPv4, static_cast<quint16>(next))
            && datagrams.bind(QHostAddress::AnyIPv4, static_cast<quint16>(next))) {
            const quint16 port = static_cast<quint16>(next);
            next = next >= 32000 ? 20000 : next + 7;
            return port;
        }
    }
}
