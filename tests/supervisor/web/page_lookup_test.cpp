// Page file lookups (case-blind, kept per folder, cheap in a folder of 100,000 files) and the
// forms and links a page offers.
#include "supervisor/web/page_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "fake_web_engine.h"
#include "supervisor/web/page_surface.h"
#include "supervisor/web/request_handler.h"
#include "tests/qt_printers.h"

namespace {

void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The folder's time has a coarse clock: a listing read in the tick of a change is not kept, so
// a test that wants the kept listing waits out that tick.
void letTheFolderTimeSettle()
{
    QThread::msleep(150);
}

}  // namespace

TEST(PageFileLookup, ExactNameFirstThenAnyCaseAndChangesAreSeen)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_EQ(findPageFile(d, QStringLiteral("template.html")), d + QStringLiteral("/template.html"));
    write(d + QStringLiteral("/Template.HTML"), "x");
    EXPECT_EQ(findPageFile(d, QStringLiteral("template.html")), d + QStringLiteral("/Template.HTML"));

    letTheFolderTimeSettle();
    EXPECT_EQ(findPageFile(d, QStringLiteral("wwwrotate.dat")), d + QStringLiteral("/wwwrotate.dat"));  // listing kept
    // A file that comes, goes or is renamed after the listing was kept is seen at once.
    write(d + QStringLiteral("/WWWRotate.dat"), "x");
    EXPECT_EQ(findPageFile(d, QStringLiteral("wwwrotate.dat")), d + QStringLiteral("/WWWRotate.dat"));
    letTheFolderTimeSettle();
    EXPECT_EQ(findPageFile(d, QStringLiteral("wwwrotate.dat")), d + QStringLiteral("/WWWRotate.dat"));
    ASSERT_TRUE(QFile::rename(d + QStringLiteral("/WWWRotate.dat"), d + QStringLiteral("/wwwROTATE.dat")));
    EXPECT_EQ(findPageFile(d, QStringLiteral("wwwrotate.dat")), d + QStringLiteral("/wwwROTATE.dat"));
    letTheFolderTimeSettle();
    ASSERT_TRUE(QFile::remove(d + QStringLiteral("/wwwROTATE.dat")));
    EXPECT_EQ(findPageFile(d, QStringLiteral("wwwrotate.dat")), d + QStringLiteral("/wwwrotate.dat"));
    // The exact name wins over another spelling.
    write(d + QStringLiteral("/template.html"), "y");
    EXPECT_EQ(findPageFile(d, QStringLiteral("template.html")), d + QStringLiteral("/template.html"));
    EXPECT_EQ(findPageFile(d + QStringLiteral("/missing"), QStringLiteral("a")), d + QStringLiteral("/missing/a"));
}

TEST(PageFileLookup, APageCostsTheSameInAFolderOf100000Files)
{
    FakeWebEngine engine;
    ClientTable clients;
    RequestHandler handler{engine, clients, [](const QString&) { return QStringLiteral("255.255.255.255"); }};
    const QString here = engine.instance.path();
    engine.access.editFiles = {{QStringLiteral("motd"), QStringLiteral("motd.txt")}};
    write(here + QStringLiteral("/template.html"),
          "<html>*TKINCLUDE=inc1.html*<TKROTATE>*TKROTATEDROPBOX*</TK>*TKFEV-motd* *TKFEV-motd*</html>\r\n");
    write(here + QStringLiteral("/inc1.html"), "<p>*TKFULLCOMMAND*</p>");
    write(here + QStringLiteral("/motd.txt"), "Welcome\r\n");

    const auto page = [&] {
        FakeConnection c;
        handler.handleRequest(c, "GET / HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
        return c.sent;
    };
    // Misses in both folders each time: template-admin.html, and wwwrotate.dat for the condition.
    FakeConnection select;
    handler.handleRequest(select, "GET /PAGE-admin HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n");
    const auto medianMicroseconds = [&] {
        page();  // the first one lists the folder
        std::vector<qint64> times;
        for (int i = 0; i < 31; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray sent = page();
            times.push_back(t.nsecsElapsed() / 1000);
            EXPECT_TRUE(sent.contains("<p>zelt -game web</p>Welcome\r\n Welcome\r\n")) << sent.constData();
        }
        std::nth_element(times.begin(), times.begin() + 15, times.end());
        return times[15];
    };

    letTheFolderTimeSettle();
    const qint64 empty = medianMicroseconds();
    const QByteArray folder = QFile::encodeName(here);
    for (int i = 0; i < 100000; ++i) {
        const int fd = ::open((folder + "/f" + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    letTheFolderTimeSettle();
    const qint64 full = medianMicroseconds();
    // Twice the empty folder's time; the half millisecond keeps a page of some tens of
    // microseconds from failing on timer noise.
    EXPECT_LE(full, 2 * empty + 500) << "empty folder " << empty << " us, 100,000 files " << full << " us";
    RecordProperty("emptyFolderMicroseconds", static_cast<int>(empty));
    RecordProperty("fullFolderMicroseconds", static_cast<int>(full));
}

TEST(PageSurface, FormsFieldsAndLinksOfAPage)
{
    const PageSurface s = pageSurface(QStringLiteral(
        "<FORM ACTION=\"/change?x=1\" method=post><INPUT name=\"*TKMap*\"><textarea name='*TKFE-motd*'>a<b></textarea>"
        "<select NAME=ROTATE></select></form><input name=\"outside\">"
        "<form><input name=\"anywhere\"></form><!-- <a href=\"/restart\"> -->"
        "<a href=\"http://host:8080/start-2?go\">2</a><a href='/PAGE-admin'>a</a><a href=\"/status.json\">s</a>"
        "*tkRotateDropBoxShort*"));
    EXPECT_TRUE(s.hasField(QStringLiteral("/CHANGE"), QStringLiteral("*TKMAP*")));
    EXPECT_TRUE(s.hasField(QStringLiteral("/CHANGE"), QStringLiteral("*TKFE-MOTD*")));
    EXPECT_TRUE(s.hasField(QStringLiteral("/CHANGE"), QStringLiteral("ROTATE")));
    EXPECT_FALSE(s.hasField(QStringLiteral("/CONFIG"), QStringLiteral("*TKMAP*")));
    EXPECT_FALSE(s.hasField(QStringLiteral("/CHANGE"), QStringLiteral("OUTSIDE")));  // in no form: never sent
    EXPECT_TRUE(s.hasField(QStringLiteral("/CONFIG"), QStringLiteral("ANYWHERE")));   // no action: any path
    EXPECT_TRUE(s.hasField(QStringLiteral("/ROTATE"), QStringLiteral("ROTATECMD")));
    EXPECT_EQ(s.links, (std::set<QString>{QStringLiteral("/start-2"), QStringLiteral("/PAGE-ADMIN")}));

    const struct { const char* path; const char* key; } keys[] = {
        {"/start", "/start"}, {"/startnow", "/start"}, {"/start-2", "/start-2"}, {"/stop", "/stop"},
        {"/restart", "/restart"}, {"/Restart", ""}, {"/rotate", "/rotate"}, {"/rotatex", ""}, {"/dump", "/dump"},
        {"/page-Admin", "/PAGE-ADMIN"}, {"/restorecmdline", "/restorecmdline"}, {"/", ""}, {"/favicon.ico", ""},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(linkCommandKey(QLatin1String(k.path)), QLatin1String(k.key));
    }
}
