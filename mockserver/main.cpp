// zelt: a stand-in game server that shows how it was started and waits to be closed or killed.
#include <cstdio>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QStringList>

#include "common/about/program_info.h"
#include "common/text/byte_text.h"
#include "mockserver/mock_server_window.h"
#include "mockserver/server_text.h"
#include "platform/linux/runtime_folder.h"

namespace {

const char kUsage[] =
    "Usage: zelt [any command line]\n"
    "       zelt --help | --version\n"
    "\n"
    "A stand-in game server for trying out tallowick: it shows its name and command\n"
    "line in a window (\"zelt started\", then the line) and runs until its window is\n"
    "closed or it is killed. Every argument is shown as given; none is an option of\n"
    "zelt's own, except --help or --version given alone. Without a display it runs\n"
    "without a visible window. TALLOWICK_ZELT_ECHO=1 copies each shown line to\n"
    "standard output.\n"
    "\n"
    "Example:\n"
    "  tallowick /L1 zelt -port 27015 +map crossfire\n"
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

    MockServerWindow window(executableName(argv0, QCoreApplication::applicationFilePath()),
                            commandLineText(args), echoRequested());
    window.show();
    return app.exec();
}
