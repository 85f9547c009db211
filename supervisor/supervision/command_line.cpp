// The supervisor's own options, the command-line box's change handler, keywords and the server folder.
#include <cerrno>
#include <limits>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/settings/number_text.h"
#include "common/text/text_files.h"
#include "platform/registry_store.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/options.h"
#include "supervisor/config/server_path.h"
#include "supervisor/supervision/supervisor.h"

namespace {

const QString kAutosaveKey = QStringLiteral("Software\\tallowick");

template <typename T>
bool fits(double value)
{
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

bool isLoad(const QString& text)
{
    return text.toUpper() == QLatin1String("LOAD");
}

}  // namespace

void Supervisor::applyOptions()
{
    QString line = m_commandLine;
    while (const std::optional<OptionToken> t = takeOption(line)) {
        switch (t->option) {
        case CommandOption::L0: m_settings.writeLogFile = 0; break;
        case CommandOption::L1: m_settings.writeLogFile = 1; break;
        case CommandOption::P1: m_settings.priority = 1; break;
        case CommandOption::P2: m_settings.priority = 0; break;
        case CommandOption::P3: m_settings.priority = 2; break;
        case CommandOption::P4: m_settings.priority = 3; break;
        case CommandOption::P5: m_settings.priority = 4; break;
        case CommandOption::P6: m_settings.priority = 5; break;
        case CommandOption::FR: {
            const std::optional<double> n = optionNumber(t->rest);
            if (!n || !fits<qint32>(*n))
                m_errors.report(t->token + (n ? QStringLiteral(": the forced restart time must be at most 2147483647 minutes")
                                              : QStringLiteral(": the forced restart time must be a number")));
            else
                m_settings.restartMins = static_cast<qint32>(*n);
            break;
        }
        case CommandOption::RD: {
            const std::optional<double> n = optionNumber(t->rest);
            if (!n || !fits<qint16>(*n))
                m_errors.report(t->token + (n ? QStringLiteral(": the restart delay must be from -32768 to 32767 seconds")
                                              : QStringLiteral(": the restart delay must be a number")));
            else
                m_settings.restartDelay = static_cast<qint16>(*n);
            break;
        }
        case CommandOption::DUMP: dumpMode = true; break;
        case CommandOption::UPTK: applyUpdateHandOver(line, *t); break;
        case CommandOption::NOS: noSchedule = true; break;
        case CommandOption::NR: restartsOffByOption = true; break;
        case CommandOption::SC: wwwconfigAutosave = true; break;
        case CommandOption::SR: registryAutosaveName = QStringLiteral("AutoSave") + t->rest; break;
        case CommandOption::SLEEP: {
            const double seconds = roundHalfEven(parseLeadingNumber(t->rest).value_or(0));
            int x = fits<qint16>(seconds) ? static_cast<int>(seconds) : 0;
            Sleep(x);
            if (m_ended)
                return;
            break;
        }
        case CommandOption::Unknown: break;
        }
    }
    m_commandLine = line;
}

void Supervisor::applyUpdateHandOver(QString& line, const OptionToken& option)
{
    const double slot = roundHalfEven(parseLeadingNumber(option.rest).value_or(0));
    if (!fits<quint8>(slot)) {
        m_errors.report(option.token + QStringLiteral(": the update slot must be a number from 0 to 255"));
        return;
    }
    updateSlot = static_cast<quint8>(slot);
    const QString path = findFile(m_programFolder, QStringLiteral("tkcmdline%1.dat").arg(updateSlot));
    FileStatus status;
    const std::optional<QStringList> stored = readLines(path, &status);
    if (!stored)
        m_errors.report(status.failure(QStringLiteral("read"), path));
    // A file that was not there has been reported by the read.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        m_errors.report(failureText(QStringLiteral("delete"), path, errno));
    line = (stored && !stored->isEmpty() ? stored->first() : QString()) + QLatin1Char(' ') + line;
}

void Supervisor::onCommandLineChanged()
{
    const QString text = m_state.commandLine();
    m_state.setLaunchLine(expandKeywords(text));
    if (wwwconfigAutosave && !isLoad(text) && pendingCommandLine.isEmpty()) {
        if (m_www.savedCommandLine(QString()) != text)
            m_www.saveCommandLine(text);
    }
    if (!registryAutosaveName.isEmpty() && !isLoad(text))
        m_platform.registry.writeValue(kAutosaveKey, registryAutosaveName, text);
}

void Supervisor::setKeyword(const QString& CommandKeyword, const QString& CommandValue)
{
    if (CommandKeyword.isEmpty())
        return;
    const QString text = setKeywordValue(m_state.commandLine(), CommandKeyword, CommandValue);
    // The handler runs even when nothing changed: the launch line and auto-save follow the box.
    if (text == m_state.commandLine())
        onCommandLineChanged();
    else
        m_state.setCommandLine(text);
}

QString Supervisor::argumentAfter(const QString& FindValue, const QString& Spacer) const
{
    return ::argumentAfter(launchedCommandLine, FindValue, Spacer);
}

void Supervisor::enterServerFolder()
{
    m_state.setServerFolderText(QStringLiteral("Server Dir: ") + QDir::currentPath());
    if (const std::optional<ServerFolder> found = serverFolderOf(m_state.launchLine(), m_instanceFolder)) {
        if (QDir(found->folder).exists() && QDir::setCurrent(found->folder)) {
            serverFolder = QDir::currentPath() + QLatin1Char('/');
            m_state.setServerFolderText(QStringLiteral("Server Dir: ") + QDir::currentPath());
            m_lastPathError.clear();
        } else {
            // A failed start is tried again every cycle: the same missing folder is logged once.
            const QString entry = QStringLiteral("Drive/Path (") + found->folder + QStringLiteral("/)invalid. Please check command line");
            if (entry != m_lastPathError)
                m_log.append(entry);
            m_lastPathError = entry;
            m_state.setStatusText(QStringLiteral("Path Error"));
        }
    }
    m_state.setStatusText(QStringLiteral("Loading"));
}
