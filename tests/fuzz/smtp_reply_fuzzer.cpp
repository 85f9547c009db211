// libFuzzer target for the SMTP reply reader: the input arrives in pieces cut where its bytes say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "supervisor/mail/smtp_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the piece size, so replies are also read split at every point.
    const std::size_t piece = 1 + data[0] % 64;
    SmtpReplyReader reader;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        reader.feed(QByteArray::fromRawData(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)));
        while (const std::optional<SmtpReply> reply = reader.next()) {
            if (reply->code < 100 || reply->code > 599 || reply->lines.isEmpty()
                || reply->lines.size() > SmtpReplyReader::kMaxLines)
                std::abort();
        }
    }
    return 0;
}
