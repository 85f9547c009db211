// The request parser at every truncation point, and the text rules of requests.
#include "supervisor/web/http_request.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const char* statusName(RequestStatus s)
{
    switch (s) {
    case RequestStatus::NeedMore: return "NeedMore";
    case RequestStatus::Complete: return "Complete";
    case RequestStatus::Bad: return "Bad";
    case RequestStatus::TooLarge: return "TooLarge";
    case RequestStatus::NotImplemented: return "NotImplemented";
    case RequestStatus::LengthRequired: return "LengthRequired";
    }
    return "?";
}

/// Every proper prefix needs more; the whole request is complete with `length` bytes.
void expectCompleteOnlyWhole(const QByteArray& request, qsizetype length)
{
    for (qsizetype cut = 0; cut < length; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_STREQ(statusName(parseRequest(request.first(cut)).status), "NeedMore");
    }
    const RequestParse whole = parseRequest(request);
    EXPECT_STREQ(statusName(whole.status), "Complete");
    EXPECT_EQ(whole.length, length);
}

}  // namespace

TEST(RequestParser, GetIsCompleteOnlyWithItsWholeHeader)
{
    const QByteArray get = "GET /restart HTTP/1.1\r\nHost: x\r\nAuthorization: Basic YTpi\r\n\r\n";
    expectCompleteOnlyWhole(get, get.size());
    EXPECT_EQ(parseRequest(get).method, RequestMethod::Get);
    // A GET's trailing bytes are not part of it.
    EXPECT_EQ(parseRequest(get + "junk").length, get.size());
}

TEST(RequestParser, BareLineFeedsEndTheHeaderToo)
{
    const QByteArray get = "get / HTTP/1.0\nHost: x\n\n";
    expectCompleteOnlyWhole(get, get.size());
    const QByteArray mixed = "GET / HTTP/1.0\r\nHost: x\n\r\n";
    expectCompleteOnlyWhole(mixed, mixed.size());
}

TEST(RequestParser, PostWaitsForItsBody)
{
    const QByteArray head = "POST /config HTTP/1.0\r\nContent-Length: 11\r\n\r\n";
    const QByteArray post = head + "WriteLog=1&";
    expectCompleteOnlyWhole(post, post.size());
    EXPECT_EQ(parseRequest(post).bodyStart, head.size());
    EXPECT_EQ(parseRequest(post + "more").length, post.size());

    const QByteArray empty = "POST /config HTTP/1.0\r\ncontent-length: 0\r\n\r\n";
    expectCompleteOnlyWhole(empty, empty.size());

    // A body in no coding, said so.
    const QByteArray identity = "POST /config HTTP/1.0\r\nContent-Encoding: Identity\r\nContent-Length: 1\r\n\r\nA";
    expectCompleteOnlyWhole(identity, identity.size());
}

TEST(RequestParser, RefusesWhatItCannotServe)
{
    const struct {
        QByteArray request;
        const char* want;
    } cases[] = {
        {"HEAD / HTTP/1.0\r\n", "NotImplemented"},
        {"PUT /x HTTP/1.0\r\n\r\n", "NotImplemented"},
        {"\x01\x02\xff garbage\n", "NotImplemented"},
        {"NOBLANK\r\n", "Bad"},
        {"GET\r\n\r\n", "Bad"},
        {" / HTTP/1.0\r\n\r\n", "Bad"},
        {"POST / HTTP/1.0\r\nContent-Length: ten\r\n\r\n", "Bad"},
        {"POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", "Bad"},
        {"POST / HTTP/1.0\r\nContent-Length: 65537\r\n\r\n", "TooLarge"},
        // Bodies that cannot be read as sent, refused once the header is there.
        {"POST / HTTP/1.0\r\nHost: x\r\n\r\nA", "LengthRequired"},
        {"POST / HTTP/1.0\r\nHost: x\r\n\r\n", "LengthRequired"},
        {"POST / HTTP/1.0\r\nHost: x\r\n", "NeedMore"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "NotImplemented"},
        {"POST / HTTP/1.1\r\ntransfer-encoding: identity\r\nContent-Length: 1\r\n\r\nA", "NotImplemented"},
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", "NotImplemented"},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Encoding: gzip\r\n\r\nab", "NotImplemented"},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "NotImplemented"},
        {"POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n", "TooLarge"},
        {"GET / HTTP/1.0\r\nX: " + QByteArray(kMaxRequestBytes, 'a'), "TooLarge"},
        {QByteArray(kMaxRequestBytes + 1, 'G'), "TooLarge"},
        {QByteArray(kMaxRequestBytes, 'G'), "NeedMore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.left(60).toStdString());
        EXPECT_STREQ(statusName(parseRequest(c.request).status), c.want);
    }
}

TEST(RequestText, PathQueryAndHeaders)
{
    const struct {
        QByteArray request;
        const char* path;
        const char* query;
        bool hasQuery;
    } cases[] = {
        {"GET /stop?x=1 HTTP/1.0\r\n\r\n", "/stop", "x=1", true},
        {"GET /config?WriteLog=1&a=b HTTP/1.0\r\n\r\n", "/config", "WriteLog=1&a=b", true},
        {"GET ?a HTTP/1.0\r\n\r\n", "?a", "", false},
        {"GET /favicon.ico\r\n\r\n", "/favicon.ico", "", false},
        {"GET /PAGE-Admin HTTP/1.0\r\n\r\n", "/PAGE-Admin", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const RequestTarget t = requestTarget(c.request);
        EXPECT_EQ(t.path, QString::fromLatin1(c.path));
        EXPECT_EQ(t.query, QString::fromLatin1(c.query));
        EXPECT_EQ(t.hasQuery, c.hasQuery);
    }

    const QByteArray request = "POST / HTTP/1.0\r\nphp username:   webadmin  \r\nContent-Length: 30\r\n\r\n"
                               "Authorization: Basic YTpi\r\n\r\n";
    EXPECT_EQ(frontEndUserName(request), QStringLiteral("webadmin"));
    // A header inside the body is no header.
    EXPECT_FALSE(basicCredentials(request).present);
    EXPECT_EQ(frontEndUserName("GET / HTTP/1.0\r\n\r\n"), QString());
}

TEST(RequestText, BasicCredentials)
{
    const struct {
        QByteArray header;
        bool present;
        const char* name;
        const char* password;
        int error;
    } cases[] = {
        {"Authorization: Basic YWRtaW46c2VjcmV0", true, "admin", "secret", 0},
        {"authorization: basic YWRtaW46c2VjcmV0", true, "admin", "secret", 0},
        {"Authorization: Basic YTpiOmM=", true, "a", "b:c", 0},   // the first colon splits
        {"Authorization: Basic YWRtaW4=", true, "", "", 0},       // no colon: both empty
        {"Authorization: Basic YWRta", true, "", "", 1},
        {"Authorization: Basic YW!t", true, "", "", 2},
        {"Authorization: Bearer abc", false, "", "", 0},
        {"X-Other: Basic YWRtaW46c2VjcmV0", false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const Credentials got = basicCredentials("GET / HTTP/1.0\r\n" + c.header + "\r\n\r\n");
        EXPECT_EQ(got.present, c.present);
        EXPECT_EQ(got.name, QString::fromLatin1(c.name));
        EXPECT_EQ(got.password, QString::fromLatin1(c.password));
        EXPECT_EQ(got.decodeError, c.error);
    }
}

TEST(Base64, Rfc4648VectorsBothWays)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(base64Encode(QByteArray(c.plain)), QString::fromLatin1(c.encoded));
        int error = -1;
        EXPECT_EQ(base64Decode(QByteArray(c.encoded), &error), QByteArray(c.plain));
        EXPECT_EQ(error, 0);
    }
    const QByteArray all = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b += static_cast<char>(i);
        return b;
    }();
    EXPECT_EQ(base64Decode(base64Encode(all).toLatin1()), all);
}

TEST(Base64, DecoderErrors)
{
    const struct {
        const char* text;
        int error;
    } cases[] = {{"Zg=", 1}, {"Zm9vY", 1}, {"Zm9v\n", 1}, {"Zm9-", 2}, {"Zg= ", 2}, {"Z\xc3\xa4=", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int error = 0;
        EXPECT_EQ(base64Decode(QByteArray(c.text), &error), QByteArray());
        EXPECT_EQ(error, c.error);
    }
}
