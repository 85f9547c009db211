// The UDP status request each query kind sends to its game server.
#pragma once

#include <QByteArray>

/// Highest query kind; kinds run from 0 (no query) to this.
inline constexpr int kLastQueryKind = 25;

/// The request datagram of `kind`, byte for byte; empty for kind 0 and for unknown kinds.
QByteArray queryRequest(int kind);
