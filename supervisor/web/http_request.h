// HTTP requests as bytes: when one is complete, and the parts of it the web control reads.
#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

/// Largest request (header and body) a connection may send.
inline constexpr qsizetype kMaxRequestBytes = 64 * 1024;

enum class RequestStatus {
    NeedMore,        // the header or the body is not all there yet
    Complete,        // `length` bytes form the request
    Bad,             // no request line a server can read, or a broken Content-Length
    TooLarge,        // header or declared body beyond kMaxRequestBytes
    NotImplemented,  // a method other than GET and POST, or a body in a framing or coding not read here
    LengthRequired,  // a POST without Content-Length
};

enum class RequestMethod { None, Get, Post };

struct RequestParse {
    RequestStatus status = RequestStatus::NeedMore;
    RequestMethod method = RequestMethod::None;
    qsizetype bodyStart = 0;  // first byte after the blank line
    qsizetype length = 0;     // bytes of the complete request
};

/// Looks at the bytes received so far. Never reads past `data`, allocates nothing.
/// The header ends at the first empty line (CR LF CR LF, LF LF, or a mix). A GET is complete
/// with its header; a POST when the body its Content-Length declares is there. A POST without
/// Content-Length, and any request with Transfer-Encoding or a Content-Encoding other than
/// identity, is refused once its header is complete: its body could not be read as sent.
RequestParse parseRequest(QByteArrayView data);

/// Text of request bytes, decoded as the instance files are.
QString requestText(QByteArrayView bytes);

/// Path and query of a request line: the text between the first and the second blank, cut at the
/// first "?" after its first character. `hasQuery` tells a "?" was found.
struct RequestTarget {
    QString path;
    QString query;
    bool hasQuery = false;
};
RequestTarget requestTarget(QByteArrayView request);

/// The value of the first header line named `name` (any case), trimmed; nothing when absent.
/// Only the header is searched, never the body.
std::optional<QByteArray> headerValue(QByteArrayView request, QByteArrayView name);

/// The front-end user name: the "PHP UserName" header, or empty text.
QString frontEndUserName(QByteArrayView request);

/// Name and password of a Basic "Authorization" header; `present` is false without one.
/// A decoded text without a colon gives an empty name and password. `decodeError` receives the
/// decoder's error number (0 when none).
struct Credentials {
    bool present = false;
    QString name;
    QString password;
    int decodeError = 0;
};
Credentials basicCredentials(QByteArrayView request);

/// Base64 of the bytes, standard alphabet, "=" padding, no line breaks.
QString base64Encode(QByteArrayView bytes);

/// The inverse. `error` receives 1 ("Bad Base64 string.": length not a multiple of 4) or 2
/// ("Bad character In Base64 string."), and the result is then empty. In each group of four an
/// "=" counts as 0 and drops one byte of that group.
QByteArray base64Decode(QByteArrayView encoded, int* error = nullptr);
