// Request parsing and the text rules of requests.
#include "supervisor/web/http_request.h"

#include <algorithm>
#include <array>

#include "common/text/byte_text.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameNoCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (isBlank(v.front()) || v.front() == '\r'))
        v = v.sliced(1);
    while (!v.isEmpty() && (isBlank(v.back()) || v.back() == '\r'))
        v.chop(1);
    return v;
}

/// One line without its LF; `next` is the index after the LF, or -1 when no LF follows.
struct Line {
    QByteArrayView text;
    qsizetype next = -1;
};

Line lineAt(QByteArrayView data, qsizetype from)
{
    const qsizetype lf = data.indexOf('\n', from);
    if (lf < 0)
        return {data.sliced(from), -1};
    QByteArrayView text = data.sliced(from, lf - from);
    if (!text.isEmpty() && text.back() == '\r')
        text.chop(1);
    return {text, lf + 1};
}

/// Index after the blank line that ends the header, or -1 while it has not come.
qsizetype headerEnd(QByteArrayView data)
{
    Line line = lineAt(data, 0);
    while (line.next >= 0) {
        line = lineAt(data, line.next);
        if (line.next >= 0 && line.text.isEmpty())
            return line.next;
    }
    return -1;
}

/// Calls `visit(name, value)` for each header line until it returns false.
template <typename Visit>
void forEachHeader(QByteArrayView request, Visit visit)
{
    Line line = lineAt(request, 0);  // the request line
    while (line.next >= 0) {
        line = lineAt(request, line.next);
        if (line.text.isEmpty())
            return;
        const qsizetype colon = line.text.indexOf(':');
        if (colon <= 0)
            continue;
        if (!visit(trimmed(line.text.first(colon)), trimmed(line.text.sliced(colon + 1))))
            return;
        if (line.next < 0)
            return;
    }
}

RequestMethod methodOf(QByteArrayView token)
{
    if (sameNoCase(token, "GET"))
        return RequestMethod::Get;
    if (sameNoCase(token, "POST"))
        return RequestMethod::Post;
    return RequestMethod::None;
}

/// Content-Length as a number; -1 when absent, -2 when it is no number or repeated differently.
qint64 contentLength(QByteArrayView header)
{
    qint64 found = -1;
    forEachHeader(header, [&](QByteArrayView name, QByteArrayView value) {
        if (!sameNoCase(name, "Content-Length"))
            return true;
        bool digits = !value.isEmpty();
        qint64 n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            // Past the cap the exact figure no longer matters.
            n = std::min<qint64>(n * 10 + (c - '0'), kMaxRequestBytes + 1);
        }
        if (!digits)
            n = -2;
        if (n == -2 || (found >= 0 && found != n)) {
            found = -2;
            return false;
        }
        found = n;
        return true;
    });
    return found;
}

bool hasHeader(QByteArrayView header, QByteArrayView wanted)
{
    bool found = false;
    forEachHeader(header, [&](QByteArrayView name, QByteArrayView) {
        found = sameNoCase(name, wanted);
        return !found;
    });
    return found;
}

/// Chunked or compressed bodies: taking their bytes as form text would act on garbage.
bool unreadableBody(QByteArrayView header)
{
    bool coded = false;
    forEachHeader(header, [&](QByteArrayView name, QByteArrayView value) {
        coded = sameNoCase(name, "Content-Encoding") && !value.isEmpty() && !sameNoCase(value, "identity");
        return !coded;
    });
    return coded || hasHeader(header, "Transfer-Encoding");
}

int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

RequestParse parseRequest(QByteArrayView data)
{
    RequestParse r;
    const Line first = lineAt(data, 0);
    if (first.next < 0 && data.size() <= kMaxRequestBytes) {
        return r;
    }
    if (first.next >= 0) {
        const qsizetype blank = first.text.indexOf(' ');
        if (blank <= 0 || trimmed(first.text.sliced(blank)).isEmpty()) {
            r.status = RequestStatus::Bad;
            return r;
        }
        r.method = methodOf(first.text.first(blank));
        if (r.method == RequestMethod::None) {
            r.status = RequestStatus::NotImplemented;
            return r;
        }
    }
    const qsizetype end = headerEnd(data.first(std::min(data.size(), kMaxRequestBytes)));
    if (end < 0) {
        r.status = data.size() >= kMaxRequestBytes ? RequestStatus::TooLarge : RequestStatus::NeedMore;
        return r;
    }
    r.bodyStart = end;
    if (unreadableBody(data.first(end))) {
        r.status = RequestStatus::NotImplemented;
        return r;
    }
    if (r.method == RequestMethod::Get) {
        r.status = RequestStatus::Complete;
        r.length = end;
        return r;
    }
    const qint64 declared = contentLength(data.first(end));
    if (declared == -2) {
        r.status = RequestStatus::Bad;
        return r;
    }
    if (declared == -1) {
        r.status = RequestStatus::LengthRequired;
        return r;
    }
    if (end + declared > kMaxRequestBytes) {
        r.status = RequestStatus::TooLarge;
        return r;
    }
    if (data.size() - end >= declared) {
        r.status = RequestStatus::Complete;
        r.length = end + declared;
    } else if (data.size() >= kMaxRequestBytes) {
        r.status = RequestStatus::TooLarge;
    }
    return r;
}

QString requestText(QByteArrayView bytes)
{
    return textFromBytes(bytes);
}

RequestTarget requestTarget(QByteArrayView request)
{
    RequestTarget t;
    const QByteArrayView line = lineAt(request, 0).text;
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return t;
    QByteArrayView target = line.sliced(first + 1);
    const qsizetype second = target.indexOf(' ');
    if (second >= 0)
        target = target.first(second);
    const qsizetype question = target.indexOf('?');
    if (question > 0) {
        t.hasQuery = true;
        t.query = requestText(target.sliced(question + 1));
        target = target.first(question);
    }
    t.path = requestText(target);
    return t;
}

std::optional<QByteArray> headerValue(QByteArrayView request, QByteArrayView name)
{
    std::optional<QByteArray> found;
    forEachHeader(request, [&](QByteArrayView n, QByteArrayView value) {
        if (!sameNoCase(n, name))
            return true;
        found = value.toByteArray();
        return false;
    });
    return found;
}

QString frontEndUserName(QByteArrayView request)
{
    const std::optional<QByteArray> value = headerValue(request, "PHP UserName");
    return value ? requestText(*value) : QString();
}

Credentials basicCredentials(QByteArrayView request)
{
    Credentials c;
    const std::optional<QByteArray> value = headerValue(request, "Authorization");
    if (!value || value->size() < 6 || !sameNoCase(QByteArrayView(*value).first(6), "Basic "))
        return c;
    c.present = true;
    const QByteArray decoded = base64Decode(trimmed(QByteArrayView(*value).sliced(6)), &c.decodeError);
    const qsizetype colon = decoded.indexOf(':');
    if (colon >= 0) {
        c.name = requestText(QByteArrayView(decoded).first(colon));
        c.password = requestText(QByteArrayView(decoded).sliced(colon + 1));
    }
    return c;
}

QString base64Encode(QByteArrayView bytes)
{
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, bytes.size() - i);
        std::array<quint8, 3> b{};
        for (qsizetype k = 0; k < n; ++k)
            b[static_cast<size_t>(k)] = static_cast<quint8>(bytes[i + k]);
        const quint32 group = (quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2];
        for (int k = 0; k < 4; ++k)
            out += k <= n ? QLatin1Char(kAlphabet[(group >> (18 - 6 * k)) & 0x3F]) : QLatin1Char('=');
    }
    return out;
}

QByteArray base64Decode(QByteArrayView encoded, int* error)
{
    if (error)
        *error = 0;
    if (encoded.size() % 4 != 0) {
        if (error)
            *error = 1;
        return {};
    }
    QByteArray out;
    out.reserve(encoded.size() / 4 * 3);
    for (qsizetype i = 0; i < encoded.size(); i += 4) {
        quint32 group = 0;
        int dropped = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = encoded[i + k];
            int v = 0;
            if (c == '=') {
                ++dropped;
            } else if ((v = alphabetIndex(c)) < 0) {
                if (error)
                    *error = 2;
                return {};
            }
            group = (group << 6) | static_cast<quint32>(v);
        }
        for (int k = 0; k < 3 - dropped; ++k)
            out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}
