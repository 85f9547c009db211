// libFuzzer target for the telnet byte reader: pieces cut where the input's first byte says, a
// cut-off command carried into the next piece, the receive buffer within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "supervisor/telnet/telnet_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    QByteArray carried;
    QByteArray buffer;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        const QByteArray bytes = carried + QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n));
        const TelnetInput in = readTelnetInput(bytes);
        if (in.consumed < 0 || in.consumed > bytes.size() || bytes.size() - in.consumed > 3)
            std::abort();
        // One text byte gives at most two ("^A"); a request at most ten answer bytes (SB).
        if (in.text.size() > 2 * in.consumed || in.answers.size() > 3 * in.consumed)
            std::abort();
        carried = bytes.mid(in.consumed);
        appendReceived(buffer, in.text);
        if (buffer.size() > kTelnetBufferMax)
            std::abort();
    }
    return 0;
}
