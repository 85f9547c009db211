// Reply heads and fixed pages.
#include "supervisor/web/web_pages.h"

#include <optional>

#include <QStringList>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/http_connection.h"
#include "supervisor/web/page_files.h"
#include "supervisor/web/web_engine.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr char16_t kKeptByteBase = 0xDC80;  // how textFromBytes keeps a byte that is no UTF-8
const QString kIllegalTitle = QStringLiteral("<title>Illegal data entered (no spaces, *'s etc)</title></head>");

QByteArray okHead()
{
    return "HTTP/1.0 200 OK\r\n"
           "Server: TallowickRemote\r\n"
           "Version: V0.95b\r\n"
           "Pragma: no-cache\r\n"
           "Connection: close\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "\r\n";
}

/// The template's lines joined without separator, from the instance folder or else the program
/// folder; nothing when neither has it. The two log texts are the page's own.
std::optional<QString> pageTemplate(WebEngine& engine, const QString& name, const QString& notFoundHere,
                                    const QString& notFoundAnywhere)
{
    QStringList misses;
    std::optional<QString> page;
    for (const QString& folder : {engine.instanceFolder(), engine.programFolder()}) {
        if (const std::optional<QStringList> lines = readLines(findPageFile(folder, name))) {
            page = lines->join(QString());
            break;
        }
        misses << engine.instanceFolder() + (folder == engine.instanceFolder() ? notFoundHere : notFoundAnywhere);
    }
    engine.templateMisses().lookedUp(name, misses);
    return page;
}

}  // namespace

QByteArray pageBytes(const QString& text)
{
    // The head says UTF-8, so the bytes must be UTF-8: a byte of a file that is no UTF-8 (a
    // Latin-1 template or edit file) goes out as the Latin-1 character it most likely is.
    QString utf8 = text;
    for (QChar& c : utf8) {
        if (c.unicode() >= kKeptByteBase && c.unicode() <= kKeptByteBase + 0xFF)
            c = QChar(static_cast<char16_t>(c.unicode() - kKeptByteBase));
    }
    return bytesFromText(utf8);
}

void sendReplyStart(ReplyStart start, HttpConnection& connection, WebEngine& engine, const QString& refusal)
{
    switch (start) {
    case ReplyStart::Ok:
        connection.send(okHead());
        break;
    case ReplyStart::Busy:
        connection.send(okHead());
        sendBusyPage(connection, engine);
        break;
    case ReplyStart::IllegalInput:
        connection.send(okHead());
        sendIllegalInputPage(connection, refusal);
        break;
    case ReplyStart::Forbidden:
        connection.send("HTTP/1.0 403 Forbidden\r\n"
                        "Server: TallowickRemote\r\n"
                        "Pragma: no-cache\r\n"
                        "Connection: close\r\n"
                        "Content-Type: text/html; charset=utf-8\r\n"
                        "\r\n"
                        "<html><head><meta http-equiv=\"refresh\" content=\"3;url=/\">"
                        "<title>Not allowed</title></head>\r\n"
                        "<body><center><BR><BR>Your user level does not allow this.</center></body></html>\r\n");
        break;
    case ReplyStart::LoginRequired:
        connection.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\""
                        + bytesFromText(engine.remoteAccess().realm) + "\"\r\nConnection: close\r\n\r\n\r\n");
        break;
    }
}

void sendRefusal(HttpConnection& connection, const char* statusLine)
{
    connection.send(QByteArray("HTTP/1.0 ") + statusLine
                    + "\r\nServer: TallowickRemote\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

void sendNoDataPage(HttpConnection& connection)
{
    connection.send("<html><head><title>Tallowick Remote ERROR</title></head><body>\r\n");
    connection.send("<center><font size=+3>Error: ZERO STRING - Try Again</font></centeR>\r\n");
    connection.send("</body></html>");
}

void sendBusyPage(HttpConnection& connection, WebEngine& engine)
{
    const QString name = QStringLiteral("templatebusy.html");
    if (const std::optional<QString> page = pageTemplate(engine, name, QStringLiteral("/templatebusy.html not found! Trying root folder"),
                                                         QStringLiteral("/templatebusy.html not found! Loading default html"))) {
        connection.send(pageBytes(*page + kCrLf));
        return;
    }
    connection.send("<html>");
    connection.send("<head>\r\n");
    connection.send("<meta http-equiv=\"refresh\" content=\"3;url=/\">");
    connection.send("<title>Tallowick is BUSY</title></head>\r\n");
    const QString time = engine.clock().now().toString(QStringLiteral("HH:mm:ss"));
    connection.send(pageBytes(QStringLiteral("<body><center><BR><BR>") + time
                              + QStringLiteral("<BR>Tallowick is processing your request.......</center></body></html>")
                              + kCrLf));
}

void sendIllegalInputPage(HttpConnection& connection, const QString& refusal)
{
    // Nothing is under way, so neither the busy template nor its refresh: the user reads why and
    // goes back to the form.
    connection.send("<html>");
    connection.send("<head>\r\n");
    connection.send(pageBytes(kIllegalTitle + kCrLf));
    connection.send(pageBytes(QStringLiteral("<body><center><BR><BR>Refused: ") + refusal.toHtmlEscaped()
                              + QStringLiteral("<BR>Nothing was changed.<BR><BR><a href=\"/\">Back</a></center></body></html>")
                              + kCrLf));
}

void sendDisabledPage(HttpConnection& connection, WebEngine& engine)
{
    const QString name = QStringLiteral("templatedisabled.html");
    if (const std::optional<QString> page
        = pageTemplate(engine, name, QStringLiteral("/templatedisabled.html not found! Trying root folder"),
                       QStringLiteral("/templedisabled.html not found! Loading default html -->"))) {
        connection.send(pageBytes(*page + kCrLf));
        return;
    }
    connection.send("<html>");
    connection.send("<head>\r\n");
    connection.send("<title>Tallowick has been Disabled by Admin</title></head>\r\n");
    connection.send("<body><center><BR><BR><BR>Tallowick has been Disabled by Admin</center></body>\r\n");
}
