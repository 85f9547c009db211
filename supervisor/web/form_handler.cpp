// The form handler: the fields of a form to /change, /rotate or /config, one reply, then the
// restart or rotation it asked for.
#include <QStringList>

#include "common/settings/settings_record.h"
#include "common/text/command_words.h"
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

}  // namespace

struct RequestHandler::FormRun {
    QString path;  // upper-cased
    bool rejected = false;
    bool noAutoRestart = false;
    QString rotateArgument;
    std::optional<QStringList> banned;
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
    for (const FormField& field : fields)
        formField(run, field);

    if (run.path == QLatin1String("/CONFIG")) {
        const qint16 level = userLevel(m_engine.remoteAccess(), user);
        const bool save = applyStagedSettings(run.staged, level, m_engine.settings());
        if (level != 0)
            m_engine.settingsApplied(save);
        run.rejected = run.rejected || run.staged.refused;
    }

    sendReplyStart(run.rejected ? ReplyStart::IllegalInput : ReplyStart::Busy, connection, m_engine);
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
        } else if (isKeywordField(field.name)) {
            // Other fields (a submit button, say) are no keywords of the command line.
            const QString& bannedFile = m_engine.remoteAccess().bannedInput;
            if (!run.banned) {
                const QString path = bannedFile.startsWith(QLatin1Char('/')) ? bannedFile
                                                                              : m_engine.instanceFolder() + QLatin1Char('/') + bannedFile;
                run.banned = bannedFile.isEmpty() ? QStringList() : bannedWords(path, m_engine);
            }
            if (refusedKeywordValue(field.name, field.value, *run.banned, m_engine)) {
                run.rejected = true;
            } else if (!field.value.isEmpty()) {
                const QString line = m_engine.commandLine();
                const QString changed = setKeywordValue(line, field.name, field.value);
                if (changed != line && !startsAProgram(changed))
                    run.rejected = true;  // the server would be left without a program
                else
                    m_engine.setKeyword(field.name, field.value);
            }
        }
    }
    if (run.path == QLatin1String("/ROTATE") && field.name == QLatin1String("ROTATECMD") && m_pending == PendingCommand::None) {
        // The number becomes part of a rotation command: nothing else may ride along.
        if (isRotationNumber(field.value)) {
            m_pending = PendingCommand::Rotate;
            run.rotateArgument = field.value;
        } else {
            run.rejected = true;
        }
    }
    run.staged.stage(field, m_engine.errors());
}
