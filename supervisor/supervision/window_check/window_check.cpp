// The window scan: error dialogs, the server's own window, the window tools and the process dump.
#include "supervisor/supervision/window_check/window_check.h"

#include <algorithm>

#include <QLocale>

#include "common/settings/settings_record.h"
#include "common/text/plain_number.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/instance_locks.h"
#include "platform/own_process.h"
#include "platform/process.h"
#include "platform/prompter.h"
#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/engine_context.h"

namespace {

constexpr qsizetype kTextCap = 260;  // the class and title buffers
constexpr qsizetype kPrintZone = 14;

QString dumpFileName() { return QStringLiteral("tkdump.txt"); }


// The program's name from a title: its first word, without the folders of a path.
QString processedTitle(const QString& title)
{
    QString t = title.left(title.indexOf(QLatin1Char(' ')));  // no blank: the whole title
    if (t.size() > 3 && t.mid(1, 2) == QLatin1String(":\\"))
        t = t.mid(t.lastIndexOf(QLatin1Char('\\')) + 1);
    if (t.contains(QLatin1Char('/')))
        t = t.mid(t.lastIndexOf(QLatin1Char('/')) + 1);
    return t;
}

// Seconds since midnight as a single-precision number with at most 7 significant digits.
QString secondsText(const QTime& time)
{
    const float seconds = static_cast<float>(time.msecsSinceStartOfDay() / 1000.0);
    return QString::number(static_cast<double>(seconds), 'g', 7);
}

// Pads to the next print zone. A field that ends exactly on a boundary is followed by a whole
// zone of blanks, so two fields never run together.
void toNextZone(QString& line)
{
    const qsizetype next = (line.size() / kPrintZone + 1) * kPrintZone;
    line += QString(next - line.size(), QLatin1Char(' '));
}

}  // namespace

void WindowCheck::scanWindows(qint64 serverPid, ServerProcess* server)
{
    m_dumpFailed = false;
    m_scanServer = server;
    m_scanTree.reset();
    for (const TopLevelWindow& w : m_context.platform.desktop.windows())
        inspectWindow(w, serverPid);
    m_scanServer = nullptr;
    m_scanTree.reset();
}

bool WindowCheck::inServerTree(qint64 pid, qint64 serverPid)
{
    if (serverPid == 0 || pid <= 0)
        return false;
    if (pid == serverPid)
        return true;
    // Our own windows (the supervisor's window and tray) are never the server's: no reason to
    // read the process table for them at every check.
    if (!m_scanServer || m_scanServer->pid() != serverPid || pid == m_context.platform.self.pid())
        return false;
    if (!m_scanTree) {
        const std::vector<qint64> pids = m_scanServer->treePids();
        m_scanTree.emplace(pids.begin(), pids.end());
    }
    return m_scanTree->contains(pid);
}

void WindowCheck::serverLaunched(bool adopted)
{
    m_windowModeApplied = adopted;
    // A relaunch in the cycle that saw the old server's dialog must not hand the new server's
    // first dialog a remedy meant for the old one's third.
    if (m_serverDialogCycles > 0) {
        m_context.log.append(QStringLiteral("CLevel-") + plainNumber(m_serverDialogCycles));
        m_serverDialogCycles = 0;
    }
}

void WindowCheck::beginCycle()
{
    m_dialogToClose = 0;
    m_serverDialogSeen = false;
    m_foreignDialogSeen = false;
}

void WindowCheck::scanForCycle(qint64 serverPid, ServerProcess* server)
{
    beginCycle();
    scanWindows(serverPid, server);
    m_foreignDialogCycles = m_foreignDialogSeen ? std::min(m_foreignDialogCycles + 1, 200) : 0;
    if (m_serverDialogSeen) {
        m_serverDialogCycles = std::min(m_serverDialogCycles + 1, 200);
    } else if (m_serverDialogCycles > 0) {
        m_context.log.append(QStringLiteral("CLevel-") + plainNumber(m_serverDialogCycles));
        m_serverDialogCycles = 0;
    }
}

void WindowCheck::closeChosenDialog()
{
    if (m_dialogToClose != 0)
        m_context.platform.desktop.closeWindow(m_dialogToClose);
}

void WindowCheck::inspectWindow(const TopLevelWindow& w, qint64 serverPid)
{
    Desktop& desktop = m_context.platform.desktop;
    const QString className = w.className.left(kTextCap);
    QString title = processedTitle(w.title.left(kTextCap));
    QString upper = title.toUpper();
    // Linux windows have no thread of their own: the owning process stands in for it.
    const qint64 threadId = w.pid;
    const qint64 serverThreadId = serverPid;
    // A wrapper script's child is the server too: its boxes are the server's boxes.
    const bool ownedByServer = inServerTree(w.pid, serverPid);
    // The desktop destroys only a window of the owner it is given, and checks that owner again:
    // the process of the server's tree that the scan found, else the server itself.
    const auto ownerOf = [&](qint64 pid) { return inServerTree(pid, serverPid) ? pid : serverPid; };
    const QString launch = m_context.state.launchLine().toUpper();

    const auto log = [this](const char* text) { m_context.log.append(QString::fromLatin1(text)); };
    const auto remember = [this, &w] { m_dialogToClose = w.id; };
    const auto diagnosticLine = [&](bool posted) {
        m_context.log.append(QStringLiteral("R") + plainNumber(posted ? 1 : 0) + QStringLiteral("P") + plainNumber(w.pid)
                       + QStringLiteral("T") + plainNumber(threadId) + QStringLiteral("MW") + plainNumber(serverPid)
                       + QStringLiteral("MT") + plainNumber(serverThreadId) + QStringLiteral("PRTP")
                       + plainNumber(w.parentPid) + QStringLiteral("PRTT") + plainNumber(w.parentPid));
    };

    if (className.compare(QLatin1String("dummy"), Qt::CaseInsensitive) == 0)
        answerServerPrompt(serverPid);

    if (w.dialog) {
        // Another program's box escalates on a level of its own: it may not use up the server's.
        bool& flag = ownedByServer ? m_serverDialogSeen : m_foreignDialogSeen;
        const int level = ownedByServer ? m_serverDialogCycles : m_foreignDialogCycles;
        if ((upper == QLatin1String("SRCDS.EXE") || upper == QLatin1String("ENGINE"))
            && launch.contains(QLatin1String("SRCDS"))) {
            flag = true;
            const bool posted = desktop.quitWindow(w.id);
            // Each cycle the dialog survives, a harder remedy.
            switch (level) {
            case 0:
                log(upper == QLatin1String("SRCDS.EXE") ? "CD004" : "CD004.1");
                diagnosticLine(posted);
                break;
            case 1: remember(); break;
            case 2: desktop.destroyWindow(w.id, ownerOf(w.pid)); break;  // refused unless the server owns it
            case 4:
                if (w.parent != 0)
                    desktop.killClient(w.parent, ownerOf(w.parentPid));
                break;
            default: break;
            }
        }
        if (upper == QLatin1String("SRCDS")) {
            remember();
            log("CD010");
        }
        if (upper == QLatin1String("WIN_COMPUTER_CHANGE_TITLE-")) {
            remember();
            log("CD001");
        }
        if (upper == QLatin1String("ERROR")) {
            remember();
            log("CD002");
        }
        if (upper == QLatin1String("HALO") && launch.contains(QLatin1String("HALODED"))) {
            remember();
            log("CD010");
        }
        if (upper == QLatin1String("FATAL") && ownedByServer) {
            remember();
            desktop.quitWindow(w.id);
            log("CD003");
        }
        if (upper == QLatin1String("ZELT")) {
            remember();
            desktop.quitWindow(w.id);
            log("CD005");
        }
        if (upper == QLatin1String("ZELT.EXE")) {
            flag = true;
            switch (level) {
            case 0: {
                const bool posted = desktop.quitWindow(w.id);
                log("CD006");
                diagnosticLine(posted);
                break;
            }
            case 1: remember(); break;
            case 2: desktop.destroyWindow(w.id, ownerOf(w.pid)); break;
            default: break;
            }
        }
        if (!title.isEmpty() && ownedByServer) {
            if (upper == QLatin1String("MICROSOFT")) {
                remember();
                desktop.quitWindow(w.id);
                log("CD008");
            }
            if (upper == QLatin1String("CRITICAL")) {
                remember();
                desktop.quitWindow(w.id);
                log("CD009");
            }
        }
    }

    if (!title.isEmpty() && ownedByServer) {
        m_serverWindow = w.id;
        m_serverWindowTitle = title;
        // The window mode of the settings reaches the server's window when it first shows up.
        if (!m_windowModeApplied && !w.dialog) {
            m_windowModeApplied = true;
            if (m_context.settings.serverWindowMode == 1)
                desktop.showWindow(w.id, ShowMode::Minimized);
            else if (m_context.settings.serverWindowMode == 2)
                desktop.showWindow(w.id, ShowMode::Hidden);
        }
    }

    if (upper == QLatin1String("QUAKE3")) {
        title = QStringLiteral("QUAKE");
        upper = title;
    }
    if (w.dialog && upper == QLatin1String("QUAKE") && title.compare(m_serverWindowTitle, Qt::CaseInsensitive) == 0) {
        remember();
        desktop.quitWindow(w.id);
        log("CD011");
    }
    if (w.dialog && upper == QLatin1String("GSERVER.EXE") && m_serverWindowTitle == QLatin1String("Infantry")) {
        remember();
        desktop.quitWindow(w.id);
        log("CD012");
    }

    if ((m_dumpMode || m_dumpRequest != DumpRequest::None) && !m_dumpFailed)
        dumpLine(w, title, ownedByServer, serverPid);
}

void WindowCheck::dumpLine(const TopLevelWindow& w, const QString& title, bool ownedByServer, qint64 serverPid)
{
    // Linux windows have no thread of their own: the owning process stands in for it.
    const qint64 threadId = w.pid;
    const qint64 serverThreadId = serverPid;
    const QString className = w.className.left(kTextCap);
    QString line = secondsText(m_context.platform.clock.now().time());
    if (!title.isEmpty() && ownedByServer)
        line += QStringLiteral("Monitoring ->");
    line += QLatin1Char('-') + m_serverWindowTitle + QStringLiteral("<->") + title + QLatin1Char('-');
    toNextZone(line);
    line += plainNumber(serverPid) + QLatin1Char(' ');
    toNextZone(line);
    line += plainNumber(w.pid) + QLatin1Char(' ');
    toNextZone(line);
    line += QLatin1Char('*') + plainNumber(threadId) + QLatin1Char('=') + plainNumber(serverThreadId);
    toNextZone(line);
    line += QLatin1Char('=') + className + QLatin1Char('=');
    line += QStringLiteral("\r\n");
    const QString path = findFile(m_context.instanceFolder(), dumpFileName());
    if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok()) {
        m_dumpFailed = true;
        m_context.errors.report(status.failure(QStringLiteral("write"), path));
    }
}

int WindowCheck::instanceCount() const
{
    // The instance locks stand in for the supervisors' hidden application windows. Counted
    // when asked, not in every scan: the count costs one lock test per running supervisor.
    return m_context.platform.instances.count();
}

void WindowCheck::answerServerPrompt(qint64 serverPid)
{
    const WindowId window = windowOfProcess(serverPid);
    if (window == 0)
        return;
    Desktop& desktop = m_context.platform.desktop;
    desktop.showWindow(window, ShowMode::Normal);
    desktop.activate(window);
    desktop.sendKey(window, 'N');
}

WindowId WindowCheck::windowOfProcess(qint64 pid) const
{
    // Every window counts, the topmost too: the server's own window is often on top.
    for (const TopLevelWindow& w : m_context.platform.desktop.windows()) {
        if (w.pid == pid)
            return w.id;
    }
    return 0;
}

WindowId WindowCheck::windowTitled(const QString& title) const
{
    for (const TopLevelWindow& w : m_context.platform.desktop.windows()) {
        const QString shown = w.title.left(80);
        if (!shown.isEmpty() && shown.contains(title))
            return w.id;
    }
    return 0;
}

void WindowCheck::closeWindowsOf(qint64 pid)
{
    WindowId window = windowOfProcess(pid);
    while (window != 0) {
        m_context.platform.desktop.closeWindow(window);
        const WindowId next = windowOfProcess(pid);
        if (next == window)
            break;
        window = next;
    }
}

void WindowCheck::closeWindowTitled(const QString& title)
{
    if (title.isEmpty())
        return;
    if (const WindowId window = windowTitled(title))
        m_context.platform.desktop.closeWindow(window);
}

void WindowCheck::hideServerWindow(qint64 serverPid)
{
    // Before the first launch no window is the server's (windows of unknown owners say pid 0).
    if (serverPid == 0)
        return;
    if (const WindowId window = windowOfProcess(serverPid))
        m_context.platform.desktop.showWindow(window, ShowMode::Hidden);
}

void WindowCheck::showServerWindow(qint64 serverPid)
{
    // Minimised, then restored: this brings back a window that was hidden.
    const WindowId window = serverPid == 0 ? 0 : windowOfProcess(serverPid);
    if (window == 0)
        return;
    Desktop& desktop = m_context.platform.desktop;
    desktop.demandAttention(window);
    desktop.showWindow(window, ShowMode::Minimized);
    desktop.showWindow(window, ShowMode::Normal);
    desktop.demandAttention(window);
}

void WindowCheck::requestDump(const QString& entry, DumpRequest request)
{
    const QString line = entry + QLocale::system().toString(m_context.platform.clock.now().date(), QLocale::ShortFormat)
                         + QStringLiteral("\r\n");
    const QString path = findFile(m_context.instanceFolder(), dumpFileName());
    if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok())
        m_context.errors.report(status.failure(QStringLiteral("write"), path));
    m_dumpRequest = request;
}

void WindowCheck::writeDumpSummary(int exitCode, int waitResult)
{
    if (m_dumpRequest == DumpRequest::None)
        return;
    const QString line = plainNumber(static_cast<qint64>(exitCode) + 1111) + QStringLiteral(" * ")
                         + plainNumber(static_cast<qint64>(waitResult) + 1111) + QStringLiteral("\r\n");
    const QString path = findFile(m_context.instanceFolder(), dumpFileName());
    if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok())
        m_context.errors.report(status.failure(QStringLiteral("write"), path));
    if (m_dumpRequest == DumpRequest::Menu)
        m_context.prompter().ask(QStringLiteral("Notice"),
                                 QStringLiteral("Dump to ") + m_context.instanceFolder() + QLatin1Char('/') + dumpFileName()
                                     + QStringLiteral(" complete"),
                                 PromptButtons::Ok, PromptIcon::Exclamation, PromptAnswer::Ok);
    m_dumpRequest = DumpRequest::None;
}
