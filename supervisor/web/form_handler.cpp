// The form handler: the fields of a form to /change, /rotate or /config, one reply, then the
// restart or rotation it asked for.
#include <algorithm>

#include <QStringList>

#include "common/settings/settings_record.h"
#include "common/text/command_words.h"
#include "platform/error_report.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/form_fields.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/page_files.h"
#include "supervisor/web/request_handler.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_pages.h"

namespace {

/// The form text: the query of a GET, else the body (everything after the header).
QString formTextOf(const QByteArray& request, const QString& query)
{
    if (!query.isEmpty())
        return query;
    const RequestParse parse = parseRequest(request);
    const qsizetype bodyStart = parse.status == RequestStatus::Complete ? parse.bodyStart : std::min<qsizetype>(3, request.size());
    return trimBlanks(requestText(QByteArrayView(request).sliced(bodyStart)));
}

bool isKeywordField(const QString& name)
{
    return name.size() > 4 && name.startsWith(QLatin1String("*TK")) && name.endsWith(QLatin1Char('*'));
}

/// A rotation line number: digits, with a "-" for -1 (the current command line).
bool isRotationNumber(const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n >= -1 && n < 100000;
}

/// Collects what staging a field reports, to name it on the refusal page.
class CollectedErrors : public ErrorReport {
public:
    void report(const QString& text) override { texts << text; }
    QStringList texts;
};

QString shownField(const FormField& field)
{
    return field.name + QLatin1Char('=') + field.value;
}

}  // namespace

struct RequestHandler::FormRun {
    QString path;  // upper-cased
    bool noAutoRestart = false;
    QString rotateArgument;
    StagedSettings staged;
};

void RequestHandler::handleForm(HttpConnection& connection, const QByteArray& request, const QString& path,
                                const QString& query, const QString& frontEndUser, int user)
{
    // Only a logged-in user learns anything about a form, even that it was empty: the caller has
    // logged the user in.
    const QString formText = formTextOf(request, query);
    if (formText.isEmpty()) {
        sendReplyStart(ReplyStart::Ok, connection, m_engine);
        sendNoDataPage(connection);
        connection.close();
        return;
    }

    FormRun run;
    run.path = path.toUpper();
    const std::vector<FormField> fields = formFields(formText);
    const PageUser pageUser{user, clientAddress(connection), frontEndUser};
    if (const QString why = formRefusal(run.path, fields, pageUser); !why.isEmpty()) {
        refuse(connection, pageUser, why);
        connection.close();
        return;
    }
    // One refused value refuses the form: nothing is saved, set or restarted.
    if (const QString why = refusedField(run.path, fields); !why.isEmpty()) {
        refuse(connection, pageUser, why, ReplyStart::IllegalInput);
        connection.close();
        return;
    }
    for (const FormField& field : fields)
        formField(run, field);

    if (run.path == QLatin1String("/CONFIG")) {
        const qint16 level = userLevel(m_engine.remoteAccess(), user);
        const bool save = applyStagedSettings(run.staged, level, m_engine.settings());
        if (level != 0)
            m_engine.settingsApplied(save);
    }

    sendReplyStart(ReplyStart::Busy, connection, m_engine);
    connection.close();

    // Like a link command, what the form asked for runs from the event loop once it has returned.
    if (m_pending == PendingCommand::Rotate && m_rotating)
        m_pending = PendingCommand::None;
    m_rotateArgument = m_pending == PendingCommand::Rotate ? run.rotateArgument : QString();
    m_holdAfter = run.noAutoRestart;
    if (m_pending != PendingCommand::None || m_holdAfter) {
        m_pendingUser = shownUserName(m_engine.remoteAccess(), user, frontEndUser);
        m_commandTimer.start();
    }
}

QString RequestHandler::formRefusal(const QString& upperPath, const std::vector<FormField>& fields, const PageUser& user)
{
    // Fields only stage settings on other paths: nothing is taken from them.
    if (upperPath != QLatin1String("/CHANGE") && upperPath != QLatin1String("/CONFIG") && upperPath != QLatin1String("/ROTATE"))
        return {};
    const qint16 level = userLevel(m_engine.remoteAccess(), user.number);
    for (const FormField& field : fields) {
        if (upperPath == QLatin1String("/CHANGE") && field.name.startsWith(QLatin1String("*TKFE-")) && (level & kEditFilesBit) == 0)
            return QStringLiteral("writing ") + field.name + QStringLiteral(" needs level bit ") + QString::number(kEditFilesBit);
    }
    const OfferedForms offered = offeredForms(m_engine, user, m_selectedPage);
    for (const FormField& field : fields) {
        if (offered.hiddenField(upperPath, field.name))
            return QStringLiteral("the field ") + field.name + QStringLiteral(" of ") + upperPath + QStringLiteral(" is not on the user's page");
    }
    return {};
}

QString RequestHandler::refusedField(const QString& upperPath, const std::vector<FormField>& fields)
{
    if (upperPath == QLatin1String("/CHANGE")) {
        std::optional<QStringList> banned;
        QString line = m_engine.commandLine();
        for (const FormField& field : fields) {
            // An edit file's text is the file's, not a word of the command line.
            if (!isKeywordField(field.name) || field.name.startsWith(QLatin1String("*TKFE-")))
                continue;
            if (!banned) {
                const QString& bannedFile = m_engine.remoteAccess().bannedInput;
                const QString path = bannedFile.startsWith(QLatin1Char('/')) ? bannedFile
                                                                              : m_engine.instanceFolder() + QLatin1Char('/') + bannedFile;
                banned = bannedFile.isEmpty() ? QStringList() : bannedWords(path, m_engine);
            }
            if (const QString why = keywordRefusal(field.name, field.value, *banned, m_engine); !why.isEmpty())
                return shownField(field) + QStringLiteral(": ") + why;
            if (field.value.isEmpty())
                continue;
            const QString changed = setKeywordValue(line, field.name, field.value);
            if (changed != line && !startsAProgram(changed))
                return shownField(field) + QStringLiteral(": the server command line would start no program");
            line = changed;
        }
    }
    if (upperPath == QLatin1String("/ROTATE") && m_pending == PendingCommand::None) {
        // Only the first number is taken; the number becomes part of a rotation command.
        const auto it = std::find_if(fields.begin(), fields.end(),
                                     [](const FormField& f) { return f.name == QLatin1String("ROTATECMD"); });
        if (it != fields.end() && !isRotationNumber(it->value))
            return shownField(*it) + QStringLiteral(": not a line number of the rotation file (-1 for the current line)");
    }
    if (upperPath == QLatin1String("/CONFIG")) {
        for (const FormField& field : fields) {
            StagedSettings probe;
            CollectedErrors errors;
            probe.stage(field, errors);
            if (probe.refused)
                return shownField(field) + QStringLiteral(": ")
                       + (errors.texts.isEmpty() ? QStringLiteral("the value is out of range") : errors.texts.join(QLatin1String("; ")));
        }
    }
    return {};
}

void RequestHandler::formField(FormRun& run, const FormField& field)
{
    if (run.path == QLatin1String("/CHANGE")) {
        if (field.name.startsWith(QLatin1String("*TKFE-"))) {
            saveEditFile(m_engine.remoteAccess(), field.name, field.value, m_engine.commandLine(),
                             m_engine.instanceFolder(), m_engine);
        } else if (field.name == QLatin1String("RESTART") && field.value == QLatin1String("1")) {
            m_pending = PendingCommand::Restart;
        } else if (field.name == QLatin1String("NOAUTORESTART") && field.value == QLatin1String("1")) {
            run.noAutoRestart = true;
        } else if (isKeywordField(field.name) && !field.value.isEmpty()) {
            // Other fields (a submit button, say) are no keywords of the command line.
            m_engine.setKeyword(field.name, field.value);
        }
    }
    if (run.path == QLatin1String("/ROTATE") && field.name == QLatin1String("ROTATECMD") && m_pending == PendingCommand::None) {
        m_pending = PendingCommand::Rotate;
        run.rotateArgument = field.value;
    }
    run.staged.stage(field, m_engine.errors());
}
