// The window scan: error dialogs, the server's own window, the instance count and the process dump.
#include <QLocale>

#include "common/text/plain_number.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "platform/instance_locks.h"
#include "supervisor/supervision/supervisor.h"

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

bool Supervisor::scanWindows()
{
    m_dumpFailed = false;
    for (const TopLevelWindow& w : m_platform.desktop.windows())
        inspectWindow(w);
    return false;
}

bool Supervisor::inspectWindow(const TopLevelWindow& w)
{
    Desktop& desktop = m_platform.desktop;
    const QString className = w.className.left(kTextCap);
    QString title = processedTitle(w.title.left(kTextCap));
    QString upper = title.toUpper();
    // Linux windows have no thread of their own: the owning process stands in for it.
    const qint64 threadId = w.pid;
    const qint64 serverThreadId = serverPid;
    const bool ownedByServer = serverPid != 0 && w.pid == serverPid;
    const QString launch = m_state.launchLine().toUpper();

    const auto log = [this](const char* text) { m_log.append(QString::fromLatin1(text)); };
    const auto remember = [this, &w] { dialogToClose = w.id; };
    const auto diagnosticLine = [&](bool posted) {
        m_log.append(QStringLiteral("R") + plainNumber(posted ? 1 : 0) + QStringLiteral("P") + plainNumber(w.pid)
                       + QStringLiteral("T") + plainNumber(threadId) + QStringLiteral("MW") + plainNumber(serverPid)
                       + QStringLiteral("MT") + plainNumber(serverThreadId) + QStringLiteral("PRTP")
                       + plainNumber(w.parentPid) + QStringLiteral("PRTT") + plainNumber(w.parentPid));
    };

    if (className.compare(QLatin1String("dummy"), Qt::CaseInsensitive) == 0)
        answerServerPrompt();

    if (w.dialog) {
        // Another program's box escalates on a level of its own: it may not use up the server's.
        bool& flag = ownedByServer ? serverDialogSeen : foreignDialogSeen;
        const int level = ownedByServer ? serverDialogCycles : foreignDialogCycles;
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
            case 2: desktop.destroyWindow(w.id, serverPid); break;  // refused unless the server owns it
            case 4:
                if (w.parent != 0)
                    desktop.killClient(w.parent, serverPid);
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
            case 2: desktop.destroyWindow(w.id, serverPid); break;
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
        serverWindow = w.id;
        serverWindowTitle = title;
        // The window mode of the settings reaches the server's window when it first shows up.
        if (!m_windowModeApplied && !w.dialog) {
            m_windowModeApplied = true;
            if (m_settings.serverWindowMode == 1)
                desktop.showWindow(w.id, ShowMode::Minimized);
            else if (m_settings.serverWindowMode == 2)
                desktop.showWindow(w.id, ShowMode::Hidden);
        }
    }

    if (upper == QLatin1String("QUAKE3")) {
        title = QStringLiteral("QUAKE");
        upper = title;
    }
    if (w.dialog && upper == QLatin1String("QUAKE") && title.compare(serverWindowTitle, Qt::CaseInsensitive) == 0) {
        remember();
        desktop.quitWindow(w.id);
        log("CD011");
    }
    if (w.dialog && upper == QLatin1String("GSERVER.EXE") && serverWindowTitle == QLatin1String("Infantry")) {
        remember();
        desktop.quitWindow(w.id);
        log("CD012");
    }

    if ((dumpMode || dumpRequest != 0) && !m_dumpFailed) {
        QString line = secondsText(m_platform.clock.now().time());
        if (!title.isEmpty() && ownedByServer)
            line += QStringLiteral("Monitoring ->");
        line += QLatin1Char('-') + serverWindowTitle + QStringLiteral("<->") + title + QLatin1Char('-');
        toNextZone(line);
        line += plainNumber(serverPid) + QLatin1Char(' ');
        toNextZone(line);
        line += plainNumber(w.pid) + QLatin1Char(' ');
        toNextZone(line);
        line += QLatin1Char('*') + plainNumber(threadId) + QLatin1Char('=') + plainNumber(serverThreadId);
        toNextZone(line);
        line += QLatin1Char('=') + className + QLatin1Char('=');
        line += QStringLiteral("\r\n");
        const QString path = findFile(m_instanceFolder, dumpFileName());
        if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok()) {
            m_dumpFailed = true;
            m_errors.report(status.failure(QStringLiteral("write"), path));
        }
    }
    return true;
}

int Supervisor::instanceCount()
{
    // The instance locks stand in for the supervisors' hidden application windows. Counted
    // when asked, not in every scan: the count costs one lock test per running supervisor.
    return m_platform.instances.count();
}

void Supervisor::answerServerPrompt()
{
    const WindowId window = windowOfProcess(serverPid);
    if (window == 0)
        return;
    m_platform.desktop.showWindow(window, ShowMode::Normal);
    m_platform.desktop.activate(window);
    m_platform.desktop.sendKey(window, 'N');
}

void Supervisor::requestProcessDump()
{
    requestDump(QStringLiteral("dump selected: "), 1);
}

void Supervisor::requestDump(const QString& entry, quint8 request)
{
    const QString line = entry + QLocale::system().toString(m_platform.clock.now().date(), QLocale::ShortFormat)
                         + QStringLiteral("\r\n");
    const QString path = findFile(m_instanceFolder, dumpFileName());
    if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok())
        m_errors.report(status.failure(QStringLiteral("write"), path));
    dumpRequest = request;
}

void Supervisor::writeDumpSummary()
{
    if (dumpRequest == 0)
        return;
    const QString line = plainNumber(static_cast<qint64>(lastExitCode) + 1111) + QStringLiteral(" * ")
                         + plainNumber(static_cast<qint64>(lastWaitResult) + 1111) + QStringLiteral("\r\n");
    const QString path = findFile(m_instanceFolder, dumpFileName());
    if (const FileStatus status = appendToFile(path, bytesFromText(line)); !status.ok())
        m_errors.report(status.failure(QStringLiteral("write"), path));
    if (dumpRequest == 1)
        m_prompter->ask(QStringLiteral("Notice"),
                        QStringLiteral("Dump to ") + m_instanceFolder + QLatin1Char('/') + dumpFileName()
                            + QStringLiteral(" complete"),
                        PromptButtons::Ok, PromptIcon::Exclamation, PromptAnswer::Ok);
    dumpRequest = 0;
}
