// The main page: template search, includes and their limit, the built-in page by level, JSON.
#include "supervisor/web/main_page.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "fake_web_engine.h"
#include "supervisor/web/request_handler.h"
#include "tests/qt_printers.h"

namespace {

void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

struct PageFixture {
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, [](const QString&) { return QStringLiteral("255.255.255.255"); }};
    QString here() const { return engine.instance.path(); }

    QByteArray get(const QByteArray& path, const QByteArray& auth = "Authorization: Basic YWRtaW46c2VjcmV0\r\n")
    {
        FakeConnection c;
        handler.handleRequest(c, "GET " + path + " HTTP/1.0\r\n" + auth + "\r\n");
        return c.sent;
    }
};

}  // namespace

TEST(MainPage, TemplateOrderIncludesConditionsAndKeywords)
{
    PageFixture f;
    f.engine.access.users.push_back({QStringLiteral("guest"), QStringLiteral("pw"), 1, 0});
    f.engine.access.editFiles = {{QStringLiteral("motd"), QStringLiteral("motd.txt")}};
    write(f.here() + QStringLiteral("/template.html"),
          "<h1>*TKPORT*</h1>\n*TKINCLUDE=parts/head.html*<TKSECFL16>admin</TK><TK-R-SECFL16>guest</TK>\n*TKINCLUDE=none.html*");
    QDir(f.here()).mkdir(QStringLiteral("parts"));
    write(f.here() + QStringLiteral("/parts/head.html"), "<p>*TKUSERNAME*</p><textarea>*TKFEV-motd*</textarea>");
    write(f.here() + QStringLiteral("/motd.txt"), "hi <b>\n");
    f.engine.access.port = 8080;

    f.get("/PAGE-admin");
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("template-admin.html")),
              (QStringList{f.here() + QStringLiteral("/template-admin.html not found! Trying root folder"),
                           f.engine.program.path() + QStringLiteral("/template-admin.html not found!")}));
    f.engine.log.clear();
    const QByteArray page = f.get("/");
    EXPECT_TRUE(page.endsWith("<h1>8080</h1>\r\n<p>admin</p><textarea>hi &lt;b&gt;\n</textarea>admin\r\n*TKINCLUDE=none.html*\r\n\r\n"))
        << page.constData();
    // The missing template was reported at the first view.
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("not found")), QStringList{QStringLiteral("Include file not foundnone.html")});

    const QByteArray guest = f.get("/", "Authorization: Basic Z3Vlc3Q6cHc=\r\n");  // guest:pw
    EXPECT_TRUE(guest.contains("</textarea>guest\r\n")) << guest.constData();

    // The page template of the chosen page, in the program folder.
    write(f.engine.program.path() + QStringLiteral("/Template-Admin.html"), "admin page *TKUSERIP*");
    EXPECT_TRUE(f.get("/").endsWith("admin page 127.0.0.1\r\n\r\n"));
}

TEST(MainPage, AMissingTemplateIsReportedOnceUntilItAppears)
{
    PageFixture f;
    const QString missHere = f.here() + QStringLiteral("/template.html not found! Trying root folder");
    const QString missRoot = f.engine.program.path() + QStringLiteral("/template.html not found! Loading default html");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f.get("/").contains("<html>")) << i;
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("template.html")), (QStringList{missHere, missRoot}));

    // Found beside the program: the root's warning is over, the instance folder's still stands.
    f.engine.log.clear();
    write(f.engine.program.path() + QStringLiteral("/template.html"), "<p>root</p>\n");
    EXPECT_TRUE(f.get("/").contains("<p>root</p>"));
    f.get("/");
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("template.html")),
              QStringList{QStringLiteral("Cleared after 3 times: ") + missRoot});

    // Gone again: said again, once.
    f.engine.log.clear();
    QFile::remove(f.engine.program.path() + QStringLiteral("/template.html"));
    f.get("/");
    f.get("/");
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("template.html")), QStringList{missRoot});
}

TEST(MainPage, IncludesStopAtTheDepthLimit)
{
    PageFixture f;
    write(f.here() + QStringLiteral("/template.html"), "[*TKINCLUDE=self.html*]");
    write(f.here() + QStringLiteral("/self.html"), "x*TKINCLUDE=self.html*");
    const QByteArray page = f.get("/");
    EXPECT_TRUE(page.contains("[" + QByteArray("x").repeated(16) + "*TKINCLUDE=self.html*]")) << page.constData();
    EXPECT_EQ(f.engine.log.filter(QStringLiteral("Include depth limit reached: self.html")).size(), 1);
}

TEST(MainPage, BuiltInPageShowsEachFieldByItsBit)
{
    const struct {
        int bit;
        const char* field;
    } fields[] = {
        {1, "NAME=\"StartTKMin\""},  {2, "NAME=\"StartSMin\""},     {4, "NAME=\"WriteLog\""},
        {8, "NAME=\"DisableExtraCheck\""}, {16, "NAME=\"prority\""}, {32, "NAME=\"ForceRestart\""},
        {64, "NAME=\"RestartDelay\""}, {128, "NAME=\"Check\""},     {256, "NAME=\"SMTPServer\""},
        {512, "NAME=\"Email\""},     {1024, "NAME=\"SaveConfig\""},
    };
    for (const auto& shown : fields) {
        SCOPED_TRACE(shown.field);
        PageFixture f;
        f.engine.access.users[0].level = static_cast<qint16>(shown.bit);
        const QByteArray page = f.get("/");
        for (const auto& other : fields)
            EXPECT_EQ(page.contains(other.field), other.bit == shown.bit);
        EXPECT_TRUE(page.contains("NAME=\"submit\" VALUE=\"Submit\""));
    }

    PageFixture f;
    f.engine.access.users[0].level = 0;
    f.engine.serverLine = QStringLiteral("zelt -game *TKG=web* +rcon_password hush");
    f.engine.settingsRecord.checkIntervalMs = 2500;
    const QByteArray page = f.get("/");
    EXPECT_TRUE(page.contains("Command Line: <B>zelt -game web +rcon_password ********</B><BR>Server is running")) << page.constData();
    EXPECT_TRUE(page.contains("<font size=+2>Start <a href=\"/stop\">Stop</a></font></center>"));
    EXPECT_FALSE(page.contains("<INPUT"));
    EXPECT_TRUE(page.endsWith("</tr></table></center></form>\r\n</body></html>"));

    f.engine.access.users[0].level = 2047;
    f.engine.running = false;
    write(f.here() + QStringLiteral("/wwwrotate.dat"), "zelt -map a\r\n");
    const QByteArray all = f.get("/");
    EXPECT_TRUE(all.contains("<a href=\"/start\">Start</a> Stop")) << all.constData();
    EXPECT_TRUE(all.contains("<SELECT NAME=\"ROTATECMD\">"));
    EXPECT_TRUE(all.contains("NAME=\"Check\" SIZE=\"5\" MAXLENGTH=\"5\" VALUE=\"2.5\"> Seconds<br>"));
    EXPECT_TRUE(all.contains("<br><INPUT TYPE=\"RADIO\" NAME=\"prority\" VALUE=\"0\" checked>Normal"));
}

TEST(StatusJson, AnswersWithTheStateAfterALogin)
{
    PageFixture f;
    f.engine.serverLine = QStringLiteral("zelt +set sv_password hush -port 27960");
    f.engine.facts.pid = 4242;
    f.engine.facts.players = QStringLiteral("3/16");
    f.engine.facts.replyCount = 1;  // counts come from a status reply
    f.engine.facts.map = QStringLiteral("q3dm17");
    f.engine.facts.restarts = 5;
    f.engine.facts.restartsToday = 2;
    f.engine.facts.uptimeSeconds = 61;
    f.engine.access.port = 8080;
    EXPECT_TRUE(f.get("/status.json", "").startsWith("HTTP/1.0 401"));
    const QByteArray reply = f.get("/status.json");
    const qsizetype body = reply.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(reply.left(body).contains("Content-Type: application/json\r\n"));
    const QJsonObject o = QJsonDocument::fromJson(reply.mid(body)).object();
    EXPECT_EQ(o.value(QStringLiteral("running")).toBool(), true);
    EXPECT_EQ(o.value(QStringLiteral("pid")).toInteger(), 4242);
    EXPECT_EQ(o.value(QStringLiteral("commandLine")).toString(), QStringLiteral("zelt +set sv_password ******** -port 27960"));
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("running"));
    EXPECT_EQ(o.value(QStringLiteral("statusText")).toString(), QStringLiteral("Program Running"));
    EXPECT_EQ(o.value(QStringLiteral("players")).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("playerLimit")).toInt(), 16);
    EXPECT_EQ(o.value(QStringLiteral("map")).toString(), QStringLiteral("q3dm17"));
    EXPECT_EQ(o.value(QStringLiteral("restarts")).toInt(), 5);
    EXPECT_EQ(o.value(QStringLiteral("restartsToday")).toInt(), 2);
    EXPECT_EQ(o.value(QStringLiteral("uptimeSeconds")).toInteger(), 61);
    EXPECT_EQ(o.value(QStringLiteral("web")).toObject().value(QStringLiteral("port")).toInt(), 8080);
    EXPECT_FALSE(reply.contains("hush"));
    EXPECT_TRUE(f.get("/status.json?fresh=1").contains("application/json"));
}

TEST(MainPage, PagesAreUtf8AsTheirHeadSaysAndFormsAskForIt)
{
    PageFixture f;
    const QByteArray builtIn = f.get("/");
    EXPECT_TRUE(builtIn.contains("Content-Type: text/html; charset=utf-8\r\n")) << builtIn.constData();
    EXPECT_TRUE(builtIn.contains("<FORM ACTION=\"/config\" METHOD=\"get\" accept-charset=\"utf-8\">"));

    // A Latin-1 byte of a template goes out as its character in UTF-8; UTF-8 stays as it is.
    write(f.here() + QStringLiteral("/template.html"), "<p>caf\xE9 \xE2\x9C\x93</p>");
    const QByteArray page = f.get("/");
    EXPECT_TRUE(page.contains("<p>caf\xC3\xA9 \xE2\x9C\x93</p>")) << page.constData();
    EXPECT_TRUE(QString::fromUtf8(page).toUtf8() == page);
}
