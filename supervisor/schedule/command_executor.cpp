// executeCommand and the instance orders.
#include "supervisor/schedule/command_executor.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include <QFileInfo>

#include "common/settings/number_text.h"
#include "common/text/command_words.h"
#include "common/text/text_files.h"
#include "platform/error_report.h"
#include "platform/log_sink.h"
#include "supervisor/config/known_programs.h"
#include "supervisor/schedule/rotation_file.h"
#include "supervisor/schedule/schedule_engine.h"
#include "supervisor/state/supervisor_state.h"

namespace {

// The length of TKCMDSTART, and of TKCMDSTOP with its blank.
constexpr int kOrderLength = 10;

bool startsWithNoCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A rotation number as a 16-bit index; beyond the range it keeps its side (too high wraps to
// line 0, negative means a plain restart).
qint16 rotationNumber(const QString& text)
{
    const std::optional<double> n = parseLeadingNumber(text);
    if (!n)
        return std::numeric_limits<qint16>::max();
    const double rounded = roundHalfEven(*n);
    if (rounded > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    if (rounded < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    return static_cast<qint16>(rounded);
}

}  // namespace

CommandExecutor::CommandExecutor(ScheduleEngine& engine, const std::vector<ScheduleEntry>& entries)
    : m_engine(engine), m_entries(entries)
{
}

void CommandExecutor::executeCommand(QString& command)
{
    const QString statusBefore = m_engine.statusText();
    const QString keyword = command.toUpper();
    if (keyword == QLatin1String("RESTARTOFF") || keyword == QLatin1String("RESTARTON")) {
        m_engine.holdRestarts(keyword == QLatin1String("RESTARTOFF"));
        return;
    }
    if (keyword == QLatin1String("DISABLE") || keyword == QLatin1String("ENABLE")) {
        // The control-file check enters or leaves disabled mode when it sees the file change.
        if (m_engine.disabledMode() == (keyword == QLatin1String("ENABLE")))
            m_engine.toggleDisableFile();
        return;
    }
    if (keyword.startsWith(QLatin1String("TKCMD"))) {
        orderInstance(command);
        return;
    }

    const bool oneShot = startsWithNoCase(command, "-S:");
    if (oneShot)
        command.remove(0, 3);
    // A rotation file that cannot be read changes nothing: the server, its restarts and its
    // next line stay as they were.
    if (startsWithNoCase(command, "-R:") && !chooseRotationLine(command))
        return;
    m_engine.holdRestarts(true);
    // An update tool or a reinstall copy ends when done; the server comes back after it.
    if (oneShot || runsProgram(command, QStringLiteral("ZIVERIVORUZARE.EXE"))
        || command.toUpper().contains(QLatin1String("TK_REINSTALL.EXE")))
        m_engine.setPendingCommandLine(m_engine.state().commandLine(), statusBefore);

    const QString chosen = command.toUpper();
    const bool wasRunning = !m_engine.state().menuStartEnabled();
    if (wasRunning) {
        m_engine.stopServer();
        if (chosen == QLatin1String("START") && !m_engine.ended() && !m_engine.waitRestartDelay()) {
            if (!m_engine.ended())
                m_engine.log().append(QStringLiteral("START cancelled: the server was stopped during the restart delay"));
            return;
        }
        if (m_engine.ended())
            return;
    }
    if (chosen == QLatin1String("STOP"))
        return;
    if (chosen != QLatin1String("START"))
        m_engine.state().setCommandLine(m_engine.replaceKeywords(command));
    if (!m_engine.disabledMode()) {
        if (wasRunning)
            m_engine.countScheduledRestart();
        m_engine.startServer();
    }
}

bool CommandExecutor::chooseRotationLine(QString& command)
{
    QString rest = command.mid(3);
    QString name;
    if (rest.startsWith(QLatin1Char(':'))) {
        rest.remove(0, 1);
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        m_rotationIndex = rotationNumber(colon < 0 ? rest : rest.left(colon));
        name = colon < 0 ? QString() : rest.mid(colon + 1);
    } else {
        name = rest;
        if (m_rotationIndex < std::numeric_limits<qint16>::max())
            ++m_rotationIndex;
    }

    const QString folder = m_engine.instanceFolder();
    const QString shown = folder + QLatin1Char('/') + name;
    FileStatus status;
    const std::optional<QStringList> file = name.isEmpty() ? std::nullopt : readLines(findFile(folder, name), &status);
    if (!file) {
        if (name.isEmpty() || status.missing())
            m_engine.log().append(QStringLiteral("ERROR: Missing Rotation File ") + shown);
        else if (!status.refused.isEmpty())
            m_engine.log().append(QStringLiteral("ERROR: Rotation File ") + shown + QStringLiteral(" refused: ") + status.reason());
        else
            m_engine.log().append(QStringLiteral("ERROR: Rotation File ") + shown + QStringLiteral(" cannot be read: ") + status.reason());
        return false;
    }
    if (m_rotationIndex < 0) {
        command = m_engine.state().commandLine();
        return true;
    }
    const QStringList lines = rotationLines(*file);
    // A file without a single line would empty the command line (and its saved copy).
    if (lines.isEmpty()) {
        m_engine.log().append(QStringLiteral("ERROR: Empty Rotation File ") + shown);
        return false;
    }
    if (m_rotationIndex >= lines.size())
        m_rotationIndex = 0;
    const RotationLine line = splitStatusPrefix(lines.at(m_rotationIndex));
    if (line.status)
        m_engine.setStatusText(*line.status);
    command = line.command;
    return true;
}

void CommandExecutor::orderInstance(const QString& command)
{
    const QString action = command.toUpper().startsWith(QLatin1String("TKCMDSTOP")) ? QStringLiteral("STOP")
                                                                                    : QStringLiteral("START");
    QString target = trimBlanks(command.mid(kOrderLength));
    // No drive letters here: a relative target ("." or a plain name) is taken from the instance
    // folder, never from whatever folder the last launch made current.
    if (!target.startsWith(QLatin1Char('/')))
        target = m_engine.instanceFolder() + QLatin1Char('/') + target;
    // A folder named without its closing slash still gets the file inside it.
    if (!target.endsWith(QLatin1Char('/')) && QFileInfo(target).isDir())
        target += QLatin1Char('/');
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash);
    const QString name = target.mid(slash + 1) + action + QStringLiteral(".Cmd");
    const QString path = findFile(folder, name);
    const FileStatus written = writeFile(path, QByteArray());
    if (written.ok())
        return;
    // Says which order failed, for which folder, and why: a folder that is not there, a FIFO
    // or a foreign link (the refusal), or what errno says.
    QString why = written.reason();
    if (written.missing() && !QFileInfo(folder).isDir())
        why = QStringLiteral("the folder ") + folder + QStringLiteral(" does not exist");
    m_engine.reportError(trimBlanks(command) + QStringLiteral(": cannot create ") + path + QStringLiteral(": ") + why);
}

int CommandExecutor::runHooks(const QString& eventName)
{
    const QString event = eventName.toUpper();
    const int number = event == QLatin1String("START") ? 0
                       : event == QLatin1String("STOP") ? 1
                       : event == QLatin1String("PRESTART") ? 2
                                                            : -1;
    if (number < 0)
        return 0;
    int ran = 0;
    for (int sequence = 0; sequence < 100; ++sequence) {
        QString order = commandAt(m_entries, {kRestartHook, kRestartHook, kRestartHook, number, sequence});
        if (order.toUpper().startsWith(QLatin1String("TKCMD"))) {
            executeCommand(order);
            ++ran;
        }
    }
    return ran;
}
