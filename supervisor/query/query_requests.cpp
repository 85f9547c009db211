// Request table: raw bytes with explicit lengths, since several requests hold zero bytes.
#include "supervisor/query/query_requests.h"

#include <array>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Indexed by kind. The "sv" literals keep embedded and trailing zero bytes.
constexpr std::array<std::string_view, kLastQueryKind + 1> kRequests = {
    ""sv,                                          // 0: no query
    "\xFF\xFF\xFF\xFFTSource Engine Query"sv,      // 1
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 2
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 3
    "\xFF\xFF\xFF\xFF\x02getstatus"sv,             // 4
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 5
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 6
    "\xFF\xFF\xFF\xFFTSource Engine Query"sv,      // 7
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 8
    "\xFF\xFF\xFF\xFF\x02getstatus"sv,             // 9
    "\\status\\\r\n\r\n"sv,                        // 10
    "\xFE\xFD\x00\x04\x05\x06\x07\xFF\x00\x00"sv,  // 11
    "\xFE\xFD\x00\x7E\x7E\x7E\x7E\xFF\x00\x00"sv,  // 12
    "\\status\\"sv,                                // 13
    "\\info\\"sv,                                  // 14
    "\xFF\xFFgetInfo"sv,                           // 15
    "\xFE\xFD\x00\x01\x02\x03\x04\xFF\xFF\xFF"sv,  // 16
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 17
    "b++"sv,                                       // 18
    "\xFE\xFD\x00\x5D\xAC\x81\x5D\xFF\xFF\xFF\x01"sv,  // 19
    "\xFE\xFD\x00\x5D\xAC\x81\x5D\xFF\xFF\xFF\x01"sv,  // 20
    "\xFF\xFF\xFF\xFFstatus\x00"sv,                // 21
    "\xFF\xFF\xFF\xFFgetstatus\x00"sv,             // 22
    "\xFF\xFFgetInfo\x00\x00\x00\x00\x00"sv,       // 23
    "REPORT"sv,                                    // 24
    "\\info\\"sv,                                  // 25
};

}  // namespace

QByteArray queryRequest(int kind)
{
    if (kind < 0 || kind > kLastQueryKind)
        return {};
    const std::string_view bytes = kRequests[static_cast<std::size_t>(kind)];
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
