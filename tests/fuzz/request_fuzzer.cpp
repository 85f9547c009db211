// libFuzzer target for the request parser and the request handler's text rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QCoreApplication>

#include "supervisor/web/http_request.h"
#include "supervisor/web/request_handler.h"
#include "tests/supervisor/web/fake_web_engine.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The handler defers its commands with a timer, which needs the application's thread.
    static int argc = 1;
    static char name[] = "request_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static FakeWebEngine engine;
    static ClientTable clients;
    static RequestHandler handler(engine, clients, [](const QString& host) { return host; });
    engine.calls.clear();
    engine.closedAtCall.clear();
    engine.log.clear();
    engine.errorReport.reports.clear();

    // Raw data over libFuzzer's exact-sized buffer, so a read past the end is caught.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RequestParse parse = parseRequest(bytes);
    if (parse.status == RequestStatus::Complete) {
        check(parse.length > 0 && parse.length <= bytes.size() && parse.bodyStart <= parse.length);
        check(parse.method != RequestMethod::None);
        // A complete request stays complete, with the same length, whatever follows it.
        const QByteArray request = bytes.first(parse.length);
        check(parseRequest(request).status == RequestStatus::Complete);

        FakeConnection connection;
        engine.watched = &connection;
        engine.running = (size & 1) != 0;
        handler.handleRequest(connection, request);
        handler.runPendingCommand();
        engine.watched = nullptr;
        check(connection.closes >= 1 && !connection.sentAfterClose && !connection.sent.isEmpty());
        check(handler.pending() == PendingCommand::None);
        for (const QString& entry : engine.log)
            check(!entry.contains(QLatin1String("secret")));  // the stub user's password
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
