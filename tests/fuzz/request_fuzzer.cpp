// libFuzzer target for the request parser and the request handler's text rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include "common/text/byte_text.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/request_handler.h"
#include "tests/supervisor/web/fake_web_engine.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

/// One handler with its stub engine; the two sides differ only in the stub user's password.
struct Side {
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, [](const QString& host) { return host; }};

    explicit Side(const QString& password) { engine.access.users.at(0).password = password; }

    /// The log entries of one request, with the side's own folders named alike.
    QStringList serve(const QByteArray& request, bool running)
    {
        engine.calls.clear();
        engine.closedAtCall.clear();
        engine.log.clear();
        engine.errorReport.reports.clear();
        // Time goes on between requests, so the login throttle both refuses and lets go again.
        engine.fakeClock.advanceMs(20000);
        FakeConnection connection;
        engine.watched = &connection;
        engine.running = running;
        handler.handleRequest(connection, request);
        handler.runPendingCommand();
        engine.watched = nullptr;
        check(connection.closes >= 1 && !connection.sentAfterClose && !connection.sent.isEmpty());
        check(handler.pending() == PendingCommand::None);
        QStringList log = engine.log;
        log.replaceInStrings(engine.instance.path(), QStringLiteral("<instance>"));
        log.replaceInStrings(engine.program.path(), QStringLiteral("<program>"));
        return log;
    }
};

const QString kStored = QStringLiteral("secret");
const QString kOtherStored = QStringLiteral("s3cr3t!");

/// The request with the Basic credentials' password replaced, so that it logs in on the other
/// side exactly when the original logs in on the first; nothing when the credentials cannot be
/// swapped without touching anything else.
std::optional<QByteArray> withOtherPassword(const QByteArray& request)
{
    const Credentials credentials = basicCredentials(request);
    const std::optional<QByteArray> value = headerValue(request, "Authorization");
    if (!credentials.present || credentials.decodeError != 0 || !value)
        return std::nullopt;
    const QByteArray token = value->mid(6).trimmed();
    const QByteArray decoded = base64Decode(token);
    const qsizetype colon = decoded.indexOf(':');
    if (token.isEmpty() || colon < 0)
        return std::nullopt;
    const QString other = credentials.password == kStored ? kOtherStored : credentials.password + QLatin1Char('~');
    const QByteArray otherToken = base64Encode(decoded.first(colon + 1) + bytesFromText(other)).toLatin1();
    const qsizetype at = request.indexOf(token, request.indexOf('\n') + 1);
    if (at < 0)
        return std::nullopt;
    QByteArray swapped = request;
    swapped.replace(at, token.size(), otherToken);
    const Credentials now = basicCredentials(swapped);
    const RequestParse parse = parseRequest(swapped);
    if (now.name != credentials.name || now.password != other || parse.status != RequestStatus::Complete
        || parse.length != swapped.size())
        return std::nullopt;
    return swapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The handler defers its commands with a timer, which needs the application's thread.
    static int argc = 1;
    static char name[] = "request_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Side first(kStored);
    static Side second(kOtherStored);

    // Raw data over libFuzzer's exact-sized buffer, so a read past the end is caught.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RequestParse parse = parseRequest(bytes);
    if (parse.status == RequestStatus::Complete) {
        check(parse.length > 0 && parse.length <= bytes.size() && parse.bodyStart <= parse.length);
        check(parse.method != RequestMethod::None);
        // A complete request stays complete, with the same length, whatever follows it.
        const QByteArray request = bytes.first(parse.length);
        check(parseRequest(request).status == RequestStatus::Complete);

        // No password reaches the log, neither the stored one nor the one the request gave: the
        // same request with other passwords that log in (or fail) alike logs the same entries.
        // A name that happens to hold the password's letters is the same on both sides. A request
        // that cannot be given a password of the same outcome is left out on both, so that the
        // two handlers (their login throttles) keep the same history.
        const std::optional<QByteArray> swapped = withOtherPassword(request);
        const QString given = basicCredentials(request).password;
        if (swapped || (given != kStored && given != kOtherStored)) {
            const bool running = (size & 1) != 0;
            const QStringList log = first.serve(request, running);
            check(log == second.serve(swapped.value_or(request), running));
        }
    }
    frontEndUserName(bytes);
    basicCredentials(bytes);
    const RequestTarget target = requestTarget(bytes);
    check(!target.hasQuery || !target.path.isEmpty());

    int error = 0;
    const QByteArray decoded = base64Decode(bytes, &error);
    check(error != 0 || decoded.size() <= bytes.size() / 4 * 3);
    check(base64Decode(base64Encode(bytes).toLatin1()) == bytes);
    return 0;
}
