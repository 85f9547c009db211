// zelt: a stand-in game server that shows how it was started, answers its game's status query
// and waits to be closed or killed.
#include <cstdio>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QStringList>

#include "common/about/program_info.h"
#include "common/text/byte_text.h"
#include "mockserver/mock_server_window.h"
#include "mockserver/query_responder.h"
#include "mockserver/server_faults.h"
#include "mockserver/server_text.h"
#include "mockserver/zelt_options.h"
#include "platform/linux/runtime_folder.h"

namespace {

const char kUsage[] =
    "Usage: zelt [any command line]\n"
    "       zelt --help | --version\n"
    "\n"
    "A stand-in game server for trying out tallowick: it shows its name and command\n"
    "line in a window (\"zelt started\", then the line), answers the status query of\n"
    "the game it stands for on its UDP port, and runs until its window is closed or it\n"
    "is killed. Every argument is shown as given; --help or --version given alone are\n"
    "zelt's own, and these are read besides:\n"
    "\n"
    "  -port N, +port N     UDP port of the status query (27015)\n"
    "  +ip ADDRESS          address to answer on (127.0.0.1)\n"
    "  -game q3             answer getstatus/getinfo (port +set net_port N, 27960)\n"
    "                       instead of A2S_INFO, A2S_PLAYER and A2S_RULES\n"
    "  -players N           players reported (0)\n"
    "  -maxplayers N        player limit reported (16); +maxplayers N too\n"
    "  +map NAME            map reported (zelt_arena)\n"
    "  -hostname TEXT       server name reported (Zelt test server)\n"
    "  -password            reported as private; a non-empty +sv_password too\n"
    "  -freeze-after S      after S seconds stop answering and stop the window\n"
    "  -crash-after S       after S seconds exit with code 3\n"
    "  -dialog-after S      after S seconds show an error box titled like the window;\n"
    "                       closing it ends zelt with code 1\n"
    "\n"
    "Without a display it runs without a visible window. TALLOWICK_ZELT_ECHO=1 copies\n"
    "each shown line to standard output.\n"
    "\n"
    "Example:\n"
    "  tallowick /L1 zelt -port 27015 +map crossfire -players 3\n"
    "\n"
    "Manual page: man zelt\n";

// Qt aborts on a display it cannot reach; a server that dies at start would look like a crash
// to its supervisor, so run without a visible window instead. The probe's connection stays open
// until Qt has its own: an X server with no clients left resets, and refuses connections meanwhile.
class DisplayProbe {
public:
    DisplayProbe()
    {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            m_reachable = true;
            return;
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        m_connection = xcb_connect(nullptr, nullptr);
        m_reachable = xcb_connection_has_error(m_connection) == 0;
        if (!m_reachable)
            std::fprintf(stderr, "zelt: cannot reach display %s, running without a window\n", qgetenv("DISPLAY").constData());
    }
    ~DisplayProbe()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    bool reachable() const { return m_reachable; }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_reachable = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (const InfoRequest info = infoRequest(argc, argv); info != InfoRequest::None)
        return printInfo(info == InfoRequest::Help ? QString::fromLatin1(kUsage) : versionText(QStringLiteral("zelt")));

    // Qt gets only the program name: every argument is the server's and must reach the text
    // untouched (Qt would take -platform, -style, -display, ... for itself). The platform is
    // passed here rather than through the environment.
    // Run from a supervisor it inherits a runtime folder; alone it makes its own, and Qt stays quiet.
    adoptRuntimeFolder();
    char fallbackName[] = "zelt";
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> qtArgs{argc > 0 ? argv[0] : fallbackName};
    auto probe = std::make_unique<DisplayProbe>();
    if (!probe->reachable()) {
        qtArgs.push_back(platformOption);
        qtArgs.push_back(offscreen);
    }
    qtArgs.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;
    QApplication app(qtArgc, qtArgs.data());
    probe.reset();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << textFromBytes(argv[i]);
    const QString argv0 = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();

    const QString name = executableName(argv0, QCoreApplication::applicationFilePath());
    MockServerWindow window(name, commandLineText(args), echoRequested());
    window.show();

    // Problems go to stderr, not the window: its text is the command line and nothing else.
    const ZeltOptions options = parseZeltOptions(args);
    for (const QString& problem : options.problems)
        std::fprintf(stderr, "zelt: %s\n", problem.toLocal8Bit().constData());
    // A port that is taken leaves a server that answers nothing, which is what the supervisor
    // must cope with too; the server itself keeps running.
    QueryResponder responder(options.protocol, reportedStatus(options));
    if (QString error; !responder.listen(options.address, static_cast<quint16>(options.port), error))
        std::fprintf(stderr, "zelt: %s\n", error.toLocal8Bit().constData());
    ServerFaults faults(options, &window, name);
    return app.exec();
}
