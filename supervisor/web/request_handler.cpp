// The request handler: who asks, what the link asks for, one reply, then the command.
#include "supervisor/web/request_handler.h"

#include <utility>

#include "platform/error_report.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/form_fields.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/status_json.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_pages.h"

namespace {

/// A page name becomes part of a template's file name: it must stay inside the folder.
bool safePageName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."))
           && !name.contains(QChar(0));
}

}  // namespace

RequestHandler::RequestHandler(WebEngine& engine, ClientTable& clients, HostResolver resolve)
    : m_engine(engine), m_clients(clients), m_resolve(std::move(resolve))
{
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setInterval(0);
    QObject::connect(&m_commandTimer, &QTimer::timeout, &m_commandTimer, [this] { runPendingCommand(); });
}

void RequestHandler::handleRequest(HttpConnection& connection, const QByteArray& request)
{
    const QString frontEndUser = frontEndUserName(request);

    // A command of an earlier request is still being carried out: this one is not looked at.
    if (m_pending != PendingCommand::None) {
        sendReplyStart(ReplyStart::Busy, connection, m_engine);
        connection.close();
        return;
    }

    const RequestTarget target = requestTarget(request);
    const bool get = parseRequest(request).method == RequestMethod::Get;
    const bool status = get && target.path == QLatin1String("/status.json");
    const bool form = !get
                      || (target.hasQuery && !status && !target.path.startsWith(QLatin1String("/stop"))
                          && !target.path.startsWith(QLatin1String("/start")));

    if (m_engine.disabled()) {
        sendReplyStart(ReplyStart::Ok, connection, m_engine);
        sendDisabledPage(connection, m_engine);
        connection.close();
        return;
    }
    if (form) {
        handleForm(connection, request, target.path, get ? target.query : QString(), frontEndUser);
        return;
    }

    const int user = authenticate(connection, request);
    if (user < 0)
        return;
    if (status) {
        connection.send(statusJsonReply(m_engine));
        connection.close();
        return;
    }

    const PageUser pageUser{user, clientAddress(connection), frontEndUser};
    if (!linkCommands(connection, target.path, pageUser)) {
        if (m_engine.launching()) {
            sendReplyStart(ReplyStart::Busy, connection, m_engine);
        } else {
            sendReplyStart(ReplyStart::Ok, connection, m_engine);
            sendMainPage(connection, m_engine, pageUser, m_selectedPage);
        }
    }
    connection.close();
    if (m_pending != PendingCommand::None) {
        // Until it has run, every request gets the busy page.
        m_pendingUser = shownUserName(m_engine.remoteAccess(), user, frontEndUser);
        m_commandTimer.start();
    }
}

void RequestHandler::runPendingCommand()
{
    m_commandTimer.stop();
    afterReply(std::exchange(m_pendingUser, QString()));
}

int RequestHandler::authenticate(HttpConnection& connection, const QByteArray& request)
{
    const RemoteAccess& access = m_engine.remoteAccess();
    const QString ip = clientAddress(connection);
    const Credentials credentials = basicCredentials(request);
    if (credentials.decodeError != 0)
        m_engine.errors().report(QStringLiteral("Login from ") + ip + QStringLiteral(": the Authorization header is not valid Base64"));
    const int user = checkLogin(access, credentials.name, credentials.password, ip, m_engine, m_resolve);
    if (user < 0) {
        sendReplyStart(ReplyStart::LoginRequired, connection, m_engine);
        connection.close();
        return -1;
    }
    m_clients.markAuthenticated(ip);
    return user;
}

bool RequestHandler::linkCommands(HttpConnection& connection, const QString& path, const PageUser& user)
{
    const QString command = linkCommandKey(path);
    if (command.isEmpty())
        return false;
    if (offeredForms(m_engine, user, m_selectedPage).hiddenLink(command)) {
        refuse(connection, user, QStringLiteral("the link ") + path + QStringLiteral(" is not on the user's page"));
        return true;
    }
    // The launch line a named start or a restore would put in place: none would leave the
    // server without a program (and the saved RUN line empty).
    const bool namedStart = path.startsWith(QLatin1String("/start-"));
    const bool restore = path.startsWith(QLatin1String("/restorecmdline"));
    const QString line = namedStart ? m_engine.savedCommandLine(path.mid(6))
                                    : (restore ? m_engine.savedCommandLine(QString()) : QString());
    if ((namedStart || restore) && !startsAProgram(line)) {
        refuse(connection, user, path + QStringLiteral(" has no command line"), ReplyStart::IllegalInput);
        return true;
    }

    bool replied = false;
    const auto busyPage = [&] {
        if (!replied)
            sendReplyStart(ReplyStart::Busy, connection, m_engine);
        replied = true;
    };

    if (path == QLatin1String("/dump")) {
        busyPage();
        m_engine.requestRemoteDump();
    }
    if (path == QLatin1String("/rotate")) {
        busyPage();
        if (!m_rotating)
            m_pending = PendingCommand::Rotate;
    }
    if (path.toUpper().startsWith(QLatin1String("/PAGE-")) && safePageName(path.mid(6)))
        m_selectedPage = path.mid(6);
    // A named start is not also a plain start: that would launch the server twice.
    if (namedStart) {
        busyPage();
        m_pendingLine = line;
        m_pending = PendingCommand::NamedStart;
    }
    if (!namedStart && path.startsWith(QLatin1String("/start")) && m_engine.startEnabled()) {
        busyPage();
        m_pending = PendingCommand::Start;
    }
    if (path.startsWith(QLatin1String("/stop")) && m_engine.stopEnabled()) {
        busyPage();
        m_pending = PendingCommand::Stop;
    }
    if (path.startsWith(QLatin1String("/restart"))) {
        busyPage();
        m_pending = PendingCommand::Restart;
    }
    if (restore) {
        busyPage();
        m_pendingLine = line;
        m_pending = PendingCommand::RestoreCommandLine;
    }
    return replied;
}

void RequestHandler::refuse(HttpConnection& connection, const PageUser& user, const QString& what, ReplyStart start)
{
    // What was asked for came from the client: one line of it, without control characters.
    QString shown = what.left(160);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    m_engine.append(QStringLiteral("Refused: ") + shownUserName(m_engine.remoteAccess(), user.number, user.frontEnd)
                    + QStringLiteral(" From ") + user.ip + QStringLiteral(": ") + shown);
    sendReplyStart(start, connection, m_engine);
}

void RequestHandler::afterReply(const QString& userName)
{
    const auto issued = [&](const char* command) {
        m_engine.append(QStringLiteral("Remote user ") + userName + QStringLiteral(" issued ") + QLatin1String(command)
                          + QStringLiteral(" command"));
    };
    const bool hold = std::exchange(m_holdAfter, false);
    switch (m_pending) {
    case PendingCommand::Rotate:
        if (hold)
            m_engine.holdRestarts();
        if (!m_rotating) {
            const QString argument = std::exchange(m_rotateArgument, QString());
            m_engine.append(QStringLiteral("Remote user ") + userName + QStringLiteral(" issued Rotate") + argument
                            + QStringLiteral(" command"));
            m_rotating = true;
            m_engine.executeCommand(argument.isEmpty() ? QStringLiteral("-R:wwwrotate.dat")
                                                       : QStringLiteral("-R::") + argument + QStringLiteral(":wwwrotate.dat"));
            m_rotating = false;
        }
        break;
    case PendingCommand::Start:
        issued("Start");
        m_engine.requestStart();
        break;
    case PendingCommand::Stop:
        issued("Stop");
        m_engine.requestStop();
        break;
    case PendingCommand::Restart:
        issued("Restart");
        m_engine.requestStop();
        m_engine.requestStart();
        break;
    case PendingCommand::NamedStart:
        m_engine.executeCommand(std::exchange(m_pendingLine, QString()));
        break;
    case PendingCommand::RestoreCommandLine:
        m_engine.setCommandLine(std::exchange(m_pendingLine, QString()));
        break;
    case PendingCommand::None:
        break;
    }
    if (hold && m_pending != PendingCommand::Rotate)
        m_engine.holdRestarts();
    m_pending = PendingCommand::None;
}
