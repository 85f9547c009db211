// The windows on the desktop as the supervisor sees them: error dialogs of the server and of
// other programs, the server's own window, the window tools and the process dump.
#pragma once

#include <optional>
#include <set>

#include <QString>

#include "platform/desktop.h"

struct EngineContext;
class ServerProcess;

class WindowCheck {
public:
    explicit WindowCheck(const EngineContext& context) : m_context(context) {}

    /// One scan of every top-level window for the server `serverPid`; dialogs it sees are
    /// answered by how many cycles in a row they have stood. With `server`, the windows of
    /// every process of its tree count as the server's (a wrapper script's child).
    void scanWindows(qint64 serverPid, ServerProcess* server = nullptr);
    /// A watchdog cycle's scan: the dialog levels follow what the scan saw.
    void scanForCycle(qint64 serverPid, ServerProcess* server = nullptr);
    /// The start of a cycle: no dialog seen yet, none chosen to close.
    void beginCycle();
    /// The dialog the last scan chose to close at the end of the cycle, if any.
    void closeChosenDialog();
    /// A new server: its window mode is applied when its window first shows up (not for one
    /// that was taken over), and its dialogs are answered from the first remedy on.
    void serverLaunched(bool adopted);

    WindowId serverWindow() const { return m_serverWindow; }
    QString serverWindowTitle() const { return m_serverWindowTitle; }
    WindowId dialogToClose() const { return m_dialogToClose; }
    bool serverDialogSeen() const { return m_serverDialogSeen; }
    int serverDialogCycles() const { return m_serverDialogCycles; }
    /// Starts the count of cycles a server dialog has stood (tests start a scan at a level).
    void setServerDialogCycles(int cycles) { m_serverDialogCycles = cycles; }
    bool foreignDialogSeen() const { return m_foreignDialogSeen; }
    int foreignDialogCycles() const { return m_foreignDialogCycles; }

    // Window tools.
    WindowId windowOfProcess(qint64 pid) const;
    WindowId windowTitled(const QString& title) const;
    /// Asks the process's windows to close, one after the other.
    void closeWindowsOf(qint64 pid);
    void closeWindowTitled(const QString& title);
    void hideServerWindow(qint64 serverPid);
    void showServerWindow(qint64 serverPid);

    // Process dump (tkdump.txt): /DUMP logs every scan; a request logs the next one.
    void dumpEveryScan() { m_dumpMode = true; }
    bool dumpsEveryScan() const { return m_dumpMode; }
    void requestDumpFromMenu() { requestDump(QStringLiteral("dump selected: "), DumpRequest::Menu); }
    void requestDumpFromWeb() { requestDump(QStringLiteral("remote dump selected: "), DumpRequest::Web); }
    bool dumpRequested() const { return m_dumpRequest != DumpRequest::None; }
    /// After a cycle's scan: the exit code and wait result line; a menu request then says it is done.
    void writeDumpSummary(int exitCode, int waitResult);

    /// Running supervisors on this host, this one included.
    int instanceCount() const;

private:
    enum class DumpRequest { None, Menu, Web };
    void requestDump(const QString& entry, DumpRequest request);
    void inspectWindow(const TopLevelWindow& w, qint64 serverPid);
    /// Whether `pid` is the server or a process of its tree, as the current scan sees it.
    bool inServerTree(qint64 pid, qint64 serverPid);
    /// Brings the server's window forward and presses N in it (a "dummy" prompt was seen).
    void answerServerPrompt(qint64 serverPid);
    void dumpLine(const TopLevelWindow& w, const QString& title, bool ownedByServer, qint64 serverPid);

    const EngineContext& m_context;
    bool m_serverDialogSeen = false;
    int m_serverDialogCycles = 0;  // cycles in a row with a dialog of the server, 0 to 200
    // Another program's boxes escalate on a level of their own, so a stubborn foreign box never
    // decides what the server's boxes get.
    bool m_foreignDialogSeen = false;
    int m_foreignDialogCycles = 0;
    WindowId m_dialogToClose = 0;
    WindowId m_serverWindow = 0;
    QString m_serverWindowTitle;
    bool m_windowModeApplied = false;
    bool m_dumpMode = false;
    DumpRequest m_dumpRequest = DumpRequest::None;
    // A dump line failed in the current scan: reported once, the rest are not tried.
    bool m_dumpFailed = false;
    // The server of the current scan, and its tree read once per scan when first needed.
    ServerProcess* m_scanServer = nullptr;
    std::optional<std::set<qint64>> m_scanTree;
};
