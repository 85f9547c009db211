// The request table, byte for byte.
#include <gtest/gtest.h>

#include <QByteArray>

#include "supervisor/query/query_requests.h"

namespace {

TEST(QueryRequest, EveryKindSendsItsExactBytes)
{
    // Each request as leading hex bytes, ASCII text, trailing hex bytes, and its length.
    const struct {
        int kind;
        const char* head;
        const char* text;
        const char* tail;
        int length;
    } cases[] = {
        {0, "", "", "", 0},
        {1, "FFFFFFFF", "TSource Engine Query", "", 24},
        {2, "FFFFFFFF", "getstatus", "00", 14},
        {3, "FFFFFFFF", "getstatus", "00", 14},
        {4, "FFFFFFFF02", "getstatus", "", 14},
        {5, "FFFFFFFF", "getstatus", "00", 14},
        {6, "FFFFFFFF", "getstatus", "00", 14},
        {7, "FFFFFFFF", "TSource Engine Query", "", 24},
        {8, "FFFFFFFF", "getstatus", "00", 14},
        {9, "FFFFFFFF02", "getstatus", "", 14},
        {10, "", "\\status\\", "0D0A0D0A", 12},
        {11, "FEFD0004050607FF0000", "", "", 10},
        {12, "FEFD007E7E7E7EFF0000", "", "", 10},
        {13, "", "\\status\\", "", 8},
        {14, "", "\\info\\", "", 6},
        {15, "FFFF", "getInfo", "", 9},
        {16, "FEFD0001020304FFFFFF", "", "", 10},
        {17, "FFFFFFFF", "getstatus", "00", 14},
        {18, "", "b++", "", 3},
        {19, "FEFD005DAC815DFFFFFF01", "", "", 11},
        {20, "FEFD005DAC815DFFFFFF01", "", "", 11},
        {21, "FFFFFFFF", "status", "00", 11},
        {22, "FFFFFFFF", "getstatus", "00", 14},
        {23, "FFFF", "getInfo", "0000000000", 14},
        {24, "", "REPORT", "", 6},
        {25, "", "\\info\\", "", 6},
    };
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kLastQueryKind + 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QByteArray want = QByteArray::fromHex(c.head) + QByteArray(c.text) + QByteArray::fromHex(c.tail);
        ASSERT_EQ(want.size(), c.length);  // the table row itself is consistent
        const QByteArray got = queryRequest(c.kind);
        EXPECT_EQ(got.size(), c.length);
        EXPECT_EQ(got.toHex(' ').toStdString(), want.toHex(' ').toStdString());
    }
}

TEST(QueryRequest, UnknownKindsSendNothing)
{
    for (int kind : {-1, kLastQueryKind + 1, 1000}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(queryRequest(kind).isEmpty());
    }
}

}  // namespace
