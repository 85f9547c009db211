// The server command line and its saved copies.
#include "supervisor/supervision/command_line/server_command_line.h"

#include "platform/registry_store.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/engine_context.h"

namespace {

const QString kAutosaveKey = QStringLiteral("Software\\tallowick");

// Blanks around the word do not make it a command line: "LOAD " is what joining a stored
// "/SC LOAD" with an empty rest gives, and saving that as the RUN line loses the server.
bool isLoad(const QString& text)
{
    return text.trimmed().compare(QLatin1String("LOAD"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void ServerCommandLine::commandLineEdited()
{
    SupervisorState& state = m_context.state;
    const QString text = state.commandLine();
    state.setLaunchLine(expandKeywords(text));
    if (m_wwwconfigAutosave && !isLoad(text) && m_queued.isEmpty()) {
        if (m_context.www.savedCommandLine(QString()) != text)
            m_context.www.saveCommandLine(text);
    }
    if (!m_registryName.isEmpty() && !isLoad(text))
        m_context.platform.registry.writeValue(kAutosaveKey, m_registryName, text);
}

void ServerCommandLine::setKeyword(const QString& keyword, const QString& value)
{
    if (keyword.isEmpty())
        return;
    SupervisorState& state = m_context.state;
    const QString text = setKeywordValue(state.commandLine(), keyword, value);
    // The handler runs even when nothing changed: the launch line and auto-save follow the box.
    if (text == state.commandLine())
        commandLineEdited();
    else
        state.setCommandLine(text);
}

QString ServerCommandLine::launchedArgumentAfter(const QString& marker, const QString& separator) const
{
    return argumentAfter(m_launched, marker, separator);
}

QString ServerCommandLine::resolveLoad(const QString& given) const
{
    if (!isLoad(given))
        return given;
    QString line = given;
    if (!m_registryName.isEmpty())
        line = m_context.platform.registry.readValue(kAutosaveKey, m_registryName).value_or(QString());
    if (isLoad(line) && m_wwwconfigAutosave)
        line = m_context.www.savedCommandLine(QString());
    return line;
}

void ServerCommandLine::queueForRestart(const QString& line, const QString& statusText)
{
    m_queued = line;
    m_queuedStatusText = statusText;
}

void ServerCommandLine::takeQueued()
{
    const QString next = m_queued;
    m_queued.clear();
    m_remoteStatusText = m_queuedStatusText;
    m_queuedStatusText.clear();
    m_context.state.setCommandLine(next);
}
