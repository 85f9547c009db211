// The built zelt as a real process: its text read back through the stdout echo.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QByteArray kLastLine = "Fake server now running.\r\n";

QByteArray expectedText(const QByteArray& name, const QByteArray& optionsLine)
{
    return name + " started\r\n" + optionsLine + "\r\n" + kLastLine;
}

QProcessEnvironment echoEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLOWICK_ZELT_ECHO"), QStringLiteral("1"));
    return env;
}

// One zelt; killed by its pid when the test ends with it still running.
class Zelt {
public:
    explicit Zelt(const QString& program, const QStringList& args = {},
                  const QProcessEnvironment& env = echoEnvironment(), const QString& folder = QString())
    {
        m_process.setProcessEnvironment(env);
        if (!folder.isEmpty())
            m_process.setWorkingDirectory(folder);
        m_process.start(program, args);
        m_started = m_process.waitForStarted(10000);
    }

    ~Zelt()
    {
        if (running()) {
            ::kill(pid(), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

    bool started() const { return m_started; }
    // Never 0 while running: kill(0, ...) would signal our own process group.
    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }
    bool running() const { return m_process.state() == QProcess::Running && pid() > 0; }

    /// Everything echoed once the last start line is out (or it ended, or 10 s passed).
    QByteArray startText()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_output.endsWith(kLastLine) && running() && timer.elapsed() < 10000) {
            m_process.waitForReadyRead(50);
            m_output += m_process.readAllStandardOutput();
        }
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

    // waitForFinished() is false for a process that has already ended, too.
    bool stillRunningAfter(int ms) { return !m_process.waitForFinished(ms) && running(); }

    bool endWith(int signalNumber)
    {
        if (!running())
            return false;
        ::kill(pid(), signalNumber);
        return m_process.waitForFinished(5000);
    }

    bool waitForEnd(int ms) { return m_process.waitForFinished(ms) || m_process.state() == QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
};

QString zeltPath()
{
    return QStringLiteral(ZELT_PATH);
}

}  // namespace

TEST(ZeltProcess, PrintsThreeLinesAndRunsUntilSignalled) {
    for (const int signalNumber : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        Zelt zelt(zeltPath(), {}, echoEnvironment(), folder.path());
        ASSERT_TRUE(zelt.started());

        EXPECT_EQ(zelt.startText(), expectedText("zelt", "No command line options passed.")) << zelt.errors().constData();
        EXPECT_TRUE(zelt.stillRunningAfter(300));
        ASSERT_TRUE(zelt.endWith(signalNumber));
        EXPECT_EQ(zelt.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "it wrote into its working folder";
    }
}

TEST(ZeltProcess, ShowsItsArgumentsUntouched) {
    const struct { QStringList args; const char* optionsLine; } cases[] = {
        {{"-console", "-game", "cstrike"}, "Server options passed:-console -game cstrike"},
        // Options a Qt program would take for itself.
        {{"-platform", "x", "-style", "y", "-display", "z"}, "Server options passed:-platform x -style y -display z"},
        {{"-qwindowtitle", "t", "-reverse", "-geometry", "1x1", "-session", "s"},
         "Server options passed:-qwindowtitle t -reverse -geometry 1x1 -session s"},
        // Joined with single blanks and shown, not quoted.
        {{"+hostname", "My Server", "+map", "de_dust"}, "Server options passed:+hostname My Server +map de_dust"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionsLine);
        Zelt zelt(zeltPath(), c.args);
        ASSERT_TRUE(zelt.started());
        EXPECT_EQ(zelt.startText(), expectedText("zelt", c.optionsLine)) << zelt.errors().constData();
    }
}

TEST(ZeltProcess, RunUnderAnotherNameShowsThatName) {
    const struct { bool symlink; const char* fileName; const char* shownName; } cases[] = {
        {false, "ZELT.EXE", "ZELT"},
        {true, "hlds_run", "hlds_run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(c.symlink ? QFile::link(zeltPath(), path) : QFile::copy(zeltPath(), path));

        Zelt zelt(path, {QStringLiteral("-game"), QStringLiteral("valve")});
        ASSERT_TRUE(zelt.started());
        EXPECT_EQ(zelt.startText(), expectedText(c.shownName, "Server options passed:-game valve"))
            << zelt.errors().constData();
    }
}

TEST(ZeltProcess, RunsWithoutAReachableDisplay) {
    const struct { const char* what; const char* display; } cases[] = {
        {"no display", nullptr},
        {"display that is not there", ":4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = echoEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(c.display));

        Zelt zelt(zeltPath(), {}, env);
        ASSERT_TRUE(zelt.started());
        EXPECT_EQ(zelt.startText(), expectedText("zelt", "No command line options passed.")) << zelt.errors().constData();
        EXPECT_TRUE(zelt.stillRunningAfter(300));
    }
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The window below `parent` (a window manager may put a frame between) whose _NET_WM_PID is `pid`.
xcb_window_t findWindowOf(xcb_connection_t* connection, xcb_window_t parent, uint32_t pid, xcb_atom_t pidAtom, int depth)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (property && xcb_get_property_value_length(property) == 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == pid)
            found = children[i];
        std::free(property);
        if (found == XCB_WINDOW_NONE && depth > 0)
            found = findWindowOf(connection, children[i], pid, pidAtom, depth - 1);
    }
    std::free(tree);
    return found;
}

}  // namespace

TEST(ZeltProcess, ClosingTheWindowEndsIt) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        GTEST_SKIP() << "needs a display";
    }
    Zelt zelt(zeltPath());
    ASSERT_TRUE(zelt.started());
    ASSERT_TRUE(zelt.startText().endsWith(kLastLine)) << zelt.errors().constData();

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    xcb_window_t window = XCB_WINDOW_NONE;
    QElapsedTimer timer;
    timer.start();
    while (window == XCB_WINDOW_NONE && timer.elapsed() < 5000) {
        window = findWindowOf(connection, root, static_cast<uint32_t>(zelt.pid()), pidAtom, 2);
        if (window == XCB_WINDOW_NONE)
            QThread::msleep(20);
    }
    ASSERT_NE(window, XCB_WINDOW_NONE);

    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = internAtom(connection, "WM_PROTOCOLS");
    close.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    char event[32];
    static_assert(sizeof(close) == sizeof(event));
    std::memcpy(event, &close, sizeof(event));
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, event);

    // A round trip, so the server has passed the event on before we hang up: disconnecting
    // straight after a flush loses it now and then.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);

    ASSERT_TRUE(zelt.waitForEnd(5000));
    EXPECT_EQ(zelt.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zelt.exitCode(), 0) << zelt.errors().constData();
}
