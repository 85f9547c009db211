// Runner of the desktop tests: an Xvfb of its own with openbox and trayer as the tray host,
// started before the QApplication that draws on it.
#include "tests/supervisor/shell/desktop_session.h"

#include <QApplication>
#include <QStandardPaths>

namespace desktoptest {

testkit::Child xvfb;
testkit::Child windowManager;
testkit::Child trayHost;
std::string display;
std::string skipReason;

bool startTrayHost()
{
    return trayHost.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                           "--heighttype", "pixel", "--height", "28"},
                          display);
}

}  // namespace desktoptest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    using namespace desktoptest;
    // InitGoogleTest has taken its own options out of argv: the listing is asked of gtest. A
    // listing (CTest's discovery) needs no display, and one opened would outlive the program.
    if (GTEST_FLAG_GET(list_tests))
        skipReason = "listing";
    else if (qEnvironmentVariableIsEmpty("DISPLAY"))
        skipReason = "no display: GUI tests run under scripts/test";
    else
        for (const char* program : {"Xvfb", "openbox", "trayer"})
            if (skipReason.empty() && QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                skipReason = std::string(program) + " is not installed";
    if (skipReason.empty()) {
        display = testkit::startXvfb(xvfb);
        if (display.empty())
            skipReason = "Xvfb did not start";
    }
    if (skipReason.empty()) {
        windowManager.start({"openbox", "--sm-disable"}, display);
        startTrayHost();
    }

    // Qt's own tray is the X11 one: no session bus that could offer another.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<char*> args(argv, argv + argc);
    char platform[] = "-platform";
    char xcb[] = "xcb";
    char offscreen[] = "offscreen";
    char displayOption[] = "-display";
    args.push_back(platform);
    if (skipReason.empty()) {
        args.push_back(xcb);
        args.push_back(displayOption);
        args.push_back(display.data());
        qputenv("DISPLAY", QByteArray::fromStdString(display));
    } else {
        args.push_back(offscreen);
    }
    args.push_back(nullptr);
    int qtArgc = static_cast<int>(args.size()) - 1;
    QApplication app(qtArgc, args.data());
    const int rc = RUN_ALL_TESTS();
    trayHost.stop();
    windowManager.stop();
    xvfb.stop();
    return rc;
}
