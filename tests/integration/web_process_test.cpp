// The road of a web command with the real supervisor and real clients (curl, raw sockets).
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include "process_fixture.h"
#include "tests/free_port.h"

namespace {

struct CurlReply {
    int exitCode = -1;
    QByteArray out;
};

CurlReply curl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-m"),
                                                QStringLiteral("30")} + args);
    p.waitForFinished(40000);
    return {p.exitCode(), p.readAllStandardOutput()};
}

int openDescriptors(qint64 pid)
{
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int rawConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

/// A headless supervisor whose wwwconfig.cfg opens the web port, with zelt as its server.
struct WebInstance {
    IsolatedHost host;
    QString folder = host.makeInstance(QStringLiteral("web"));
    quint16 port = freePort();
    SupervisorProcess tk{folder, host.env};

    QString url(const QString& path, bool login = true) const
    {
        return QStringLiteral("http://") + (login ? QStringLiteral("admin:secret@") : QString())
               + QStringLiteral("127.0.0.1:") + QString::number(port) + path;
    }
    void start(const QByteArray& extraLines = QByteArray())
    {
        QFile cfg(folder + QStringLiteral("/wwwconfig.cfg"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("PORT " + QByteArray::number(port) + "\r\nUSER admin secret 2047\r\n" + extraLines + "RUN "
                  + QFile::encodeName(binDir()) + "/zelt -game web\r\n");
        cfg.close();
        tk.start({QStringLiteral("--headless")});
    }
};

}  // namespace

TEST(WebProcess, BrowserLinksLogInRestartAndStopTheServer)
{
    WebInstance w;
    w.start();
    const QByteArray listening = "Webserver running on port: " + QByteArray::number(w.port) + " (IP 0.0.0.0)";
    ASSERT_TRUE(waitFor([&] { return w.tk.output().contains(listening); })) << w.tk.output().constData();
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(w.folder)) > 0; }, 15000)) << w.tk.output().constData();

    const CurlReply anonymous = curl({w.url(QStringLiteral("/"), false)});
    EXPECT_TRUE(anonymous.out.startsWith("HTTP/1.0 401 Unauthorized\r\n")) << anonymous.out.constData();
    EXPECT_TRUE(anonymous.out.contains("WWW-Authenticate: Basic realm=\"Tallowick Remote\"\r\n"));

    const CurlReply main = curl({w.url(QStringLiteral("/"))});
    EXPECT_TRUE(main.out.startsWith("HTTP/1.0 200 OK\r\nServer: TallowickRemote\r\nVersion: V0.95b\r\n")) << main.out.constData();
    EXPECT_TRUE(main.out.contains("<font size=+2>Start <a href=\"/stop\">Stop</a></font>"));
    EXPECT_TRUE(curl({w.url(QStringLiteral("/favicon.ico"))}).out.contains("<font size=+3>Tallowick Remote</font>"));

    const CurlReply restart = curl({w.url(QStringLiteral("/restart"))});
    EXPECT_TRUE(restart.out.contains("<title>Tallowick is BUSY</title>")) << restart.out.constData();
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] { return (second = serverPidFrom(w.folder)) > 0 && second != first; }, 20000))
        << w.tk.output().constData();
    EXPECT_TRUE(processGone(first));
    EXPECT_TRUE(w.tk.output().contains(" Remote user admin issued Restart command from 127.0.0.1\n"));

    EXPECT_TRUE(curl({w.url(QStringLiteral("/stop?x=1"))}).out.contains("Tallowick is BUSY"));
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(w.folder) == 0 && processGone(second); }, 20000))
        << w.tk.output().constData();
    // Stopped: /stop is no command any more, and the main page comes back.
    EXPECT_TRUE(curl({w.url(QStringLiteral("/stop"))}).out.contains("<font size=+3>Tallowick Remote</font>"));

    ASSERT_TRUE(w.tk.stopWith(SIGTERM));
    const QByteArray out = w.tk.output();
    EXPECT_TRUE(out.contains(" Login: admin From 127.0.0.1\n")) << out.constData();
    EXPECT_FALSE(out.contains("secret")) << out.constData();
    EXPECT_LT(out.indexOf(" Closed Tallowick\n"), out.indexOf(" Shutting down internal webserver\n"));
}

TEST(WebProcess, TakenPortGivesTheBindWarning)
{
    WebInstance w;
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, w.port));
    w.start();
    const QByteArray p = QByteArray::number(w.port);
    const QByteArray warning = "WARNING: could not bind to  IP Address 0.0.0.0 Port " + p + ". Please ensure port " + p
                               + " is free and IP address \"0.0.0.0\" exists on this machine\n";
    ASSERT_TRUE(waitFor([&] { return w.tk.output().contains(warning); })) << w.tk.output().constData();
    ASSERT_TRUE(w.tk.stopWith(SIGTERM));
}

TEST(WebProcess, IdleConnectionsDelayABrowserOnlyUntilTheyAreClosed)
{
    WebInstance w;
    w.start();
    ASSERT_TRUE(waitFor([&] { return w.tk.output().contains("Webserver running on port: "); })) << w.tk.output().constData();
    ASSERT_TRUE(waitFor([&] { return serverPidFrom(w.folder) > 0; }, 15000));
    ASSERT_EQ(curl({w.url(QStringLiteral("/"))}).exitCode, 0);
    const int before = openDescriptors(w.tk.pid());

    std::vector<int> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(rawConnection(w.port));
    QElapsedTimer clock;
    clock.start();
    const CurlReply late = curl({w.url(QStringLiteral("/"))});
    EXPECT_TRUE(late.out.contains("<font size=+3>Tallowick Remote</font>")) << late.exitCode;
    // Behind 20 silent connections of its own address, answered once they reach the 10 s deadline.
    EXPECT_LT(clock.elapsed(), 25000);
    for (int fd : idle)
        ::close(fd);

    // Everything the flood opened is closed again.
    EXPECT_TRUE(waitFor([&] { return openDescriptors(w.tk.pid()) <= before; }, 5000))
        << openDescriptors(w.tk.pid()) << " open, " << before << " before";
    ASSERT_TRUE(w.tk.stopWith(SIGTERM));
}

namespace {

/// Every argument of the process, joined by blanks.
QByteArray argumentsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().replace('\0', ' ') : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

TEST(WebProcess, TemplateFormsChangeSettingsKeywordsAndFiles)
{
    WebInstance w;
    writeFile(w.folder + QStringLiteral("/template.html"),
              "<html><head><title>Game *TKCONFIGNAME*</title></head><body>\n"
              "*TKINCLUDE=parts/state.html*\n"
              "<TKSECFL1024><form action=\"/config\" method=\"get\">Check <input name=\"Check\" *TKCFGCHECKSERVER*>"
              "<input type=\"checkbox\" name=\"WriteLog\" value=\"1\" *TKCFGLOGFILE*></form></TK>\n"
              "<TK-R-SECFL1>no settings for you</TK>\n"
              "<form action=\"/change\" method=\"post\"><textarea name=\"*TKFE-motd*\">*TKFEV-motd*</textarea></form>\n"
              "</body></html>\n");
    QDir(w.folder).mkdir(QStringLiteral("parts"));
    writeFile(w.folder + QStringLiteral("/parts/state.html"),
              "<p>game <b>*TKVGAME*</b> <TKSERVERRUNNING>running</TK><TK-R-SERVERRUNNING>stopped</TK></p>\n");
    writeFile(w.folder + QStringLiteral("/motd.txt"), "Welcome <all>\n");
    // The game is a keyword of the saved command line.
    QFile cfg(w.folder + QStringLiteral("/wwwconfig.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("PORT " + QByteArray::number(w.port) + "\r\nUSER admin secret 2047\r\nEDITFILE motd motd.txt\r\nRUN "
              + QFile::encodeName(binDir()) + "/zelt -game *TKGAME=web*\r\n");
    cfg.close();
    w.tk.start({QStringLiteral("--headless")});
    qint64 first = 0;
    ASSERT_TRUE(waitFor([&] { return (first = serverPidFrom(w.folder)) > 0; }, 15000)) << w.tk.output().constData();

    const QByteArray page = curl({w.url(QStringLiteral("/"))}).out;
    EXPECT_TRUE(page.contains("<p>game <b>web</b> running</p>")) << page.constData();
    EXPECT_TRUE(page.contains("<textarea name=\"*TKFE-motd*\">Welcome &lt;all&gt;\n</textarea>"));
    EXPECT_TRUE(page.contains("<input name=\"Check\" value=\"5\">"));
    EXPECT_FALSE(page.contains("no settings for you"));

    // The settings form: a new check interval and the log file ticked.
    EXPECT_TRUE(curl({w.url(QStringLiteral("/config?Check=7&WriteLog=1"))}).out.contains("Tallowick is BUSY"));
    const QByteArray after = curl({w.url(QStringLiteral("/"))}).out;
    EXPECT_TRUE(after.contains("<input name=\"Check\" value=\"7\">")) << after.constData();
    EXPECT_TRUE(after.contains("value=\"1\" checked>"));

    // A keyword and a restart: the next launch uses the new value.
    EXPECT_TRUE(curl({QStringLiteral("--data-raw"), QStringLiteral("*TKGAME*=dust&RESTART=1"), w.url(QStringLiteral("/change"))})
                    .out.contains("Tallowick is BUSY"));
    qint64 second = 0;
    ASSERT_TRUE(waitFor([&] { return (second = serverPidFrom(w.folder)) > 0 && second != first; }, 20000))
        << w.tk.output().constData();
    EXPECT_TRUE(waitFor([&] { return argumentsOf(second).contains("-game dust"); }, 5000)) << argumentsOf(second).constData();
    // A value with a blank is refused with the illegal-input page.
    EXPECT_TRUE(curl({QStringLiteral("--data-raw"), QStringLiteral("*TKGAME*=de+dust"), w.url(QStringLiteral("/change"))})
                    .out.contains("Illegal data entered"));

    // The edit file, written from the text area and read back.
    EXPECT_TRUE(curl({QStringLiteral("--data-raw"), QStringLiteral("*TKFE-motd*=Hello%0D%0Aplayers%0D%0A"), w.url(QStringLiteral("/change"))})
                    .out.contains("Tallowick is BUSY"));
    QFile motd(w.folder + QStringLiteral("/motd.txt"));
    ASSERT_TRUE(motd.open(QIODevice::ReadOnly));
    EXPECT_EQ(motd.readAll(), "Hello\r\nplayers\r\n");
    EXPECT_TRUE(curl({w.url(QStringLiteral("/"))}).out.contains(">Hello\r\nplayers\r\n</textarea>"));

    // A refused value refuses the form: no file written, no restart, and the page says what and why.
    const auto files = [&] {
        QByteArray all;
        for (const char* name : {"motd.txt", "wwwconfig.cfg", "tallowick.cfg"})
            all += name + QByteArray(":") + readAll(w.folder + QLatin1Char('/') + QLatin1String(name)) + '\n';
        return all;
    };
    const QByteArray before = files();
    const QByteArray refused = curl({QStringLiteral("--data-raw"), QStringLiteral("*TKFE-motd*=hacked&*TKGAME*=..%2Fetc&RESTART=1"),
                                     w.url(QStringLiteral("/change"))}).out;
    EXPECT_TRUE(refused.contains("Illegal data entered")) << refused.constData();
    EXPECT_TRUE(refused.contains("Refused: *TKGAME*=../etc: the value holds")) << refused.constData();
    EXPECT_FALSE(refused.contains("processing your request"));
    // A restart would have begun before the next request is read.
    const QByteArray afterRefusal = curl({w.url(QStringLiteral("/status.json"))}).out;
    EXPECT_TRUE(afterRefusal.contains("\"pid\":" + QByteArray::number(second) + ",")) << afterRefusal.constData();
    EXPECT_EQ(serverPidFrom(w.folder), second);
    EXPECT_EQ(files(), before);

    const QByteArray status = curl({w.url(QStringLiteral("/status.json"))}).out;
    EXPECT_TRUE(status.contains("Content-Type: application/json")) << status.constData();
    // Until its first check the launched server is "starting", as the window's status line says.
    EXPECT_TRUE(status.contains("\"status\":\"running\"") || status.contains("\"status\":\"starting\"")) << status.constData();
    EXPECT_TRUE(status.contains("\"pid\":" + QByteArray::number(second))) << status.constData();
    EXPECT_TRUE(status.contains("\"running\":true"));

    ASSERT_TRUE(w.tk.stopWith(SIGTERM));
    const QByteArray out = w.tk.output();
    EXPECT_EQ(out.count(" Remote user admin issued Restart command from 127.0.0.1\n"), 1) << out.constData();
    EXPECT_TRUE(out.contains(" Refused: admin From 127.0.0.1: *TKGAME*=../etc: ")) << out.constData();
    EXPECT_FALSE(out.contains("Rotation File"));  // no rotation keyword anywhere: no rotation file looked for
}

TEST(WebProcess, PortsAboveTheOld16BitLimitServeThePage)
{
    int served = 0;
    for (const quint16 port : {quint16(32768), quint16(40001), quint16(65535)}) {
        SCOPED_TRACE(port);
        // Another program may hold one of them: that one is left out.
        if (QTcpServer probe; !probe.listen(QHostAddress::AnyIPv4, port))
            continue;
        WebInstance w;
        w.port = port;
        w.start();
        const QByteArray listening = "Webserver running on port: " + QByteArray::number(port) + " (IP 0.0.0.0)";
        EXPECT_TRUE(waitFor([&] { return w.tk.output().contains(listening); })) << w.tk.output().constData();
        EXPECT_TRUE(curl({w.url(QStringLiteral("/"), false)}).out.startsWith("HTTP/1.0 401 Unauthorized\r\n"));
        ASSERT_TRUE(w.tk.stopWith(SIGTERM));
        EXPECT_FALSE(w.tk.output().contains("PORT value not in range")) << w.tk.output().constData();
        ++served;
    }
    EXPECT_GE(served, 2);
}
