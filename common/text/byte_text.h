// Text that keeps every byte: the rule for all that the programs read from and write to files.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

/// Decodes UTF-8; each byte that is not part of a valid UTF-8 sequence becomes U+DC80 + byte,
/// so Latin-1 or any other 8-bit text survives a round trip unchanged.
QString textFromBytes(QByteArrayView bytes);

/// The inverse of textFromBytes: UTF-8, with U+DC80..U+DCFF written back as the byte they hold.
QByteArray bytesFromText(QStringView text);
