// libFuzzer target for the status reply parser: the first byte picks the query kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "supervisor/query/query_replies.h"
#include "supervisor/query/query_requests.h"

namespace {

bool inByteRange(const std::optional<int>& value)
{
    return !value || (*value >= 0 && *value <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % (kLastQueryKind + 1);
    // Raw data over libFuzzer's exact-sized buffer: a read past the reply is a read past the
    // allocation, which a deep copy's terminator would hide.
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                                        static_cast<qsizetype>(size - 1));
    const ReplyFacts facts = parseReply(kind, datagram);
    if (!inByteRange(facts.players) || !inByteRange(facts.limit))
        std::abort();
    if (facts.challenge && facts.challenge->size() != 4)
        std::abort();
    (void)playersLabel(facts);
    // Both rules armed, before and after the restart threshold.
    (void)judgeReply(facts, {20, false, 0, 0});
    (void)judgeReply(facts, {1, false, 300, 50});
    return 0;
}
