// The request handler: who asks, what the link asks for, one reply, then the command.
#include "supervisor/web/request_handler.h"

#include <utility>

#include "common/text/secret_words.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/form_fields.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/metrics_reply.h"
#include "supervisor/web/status_json.h"
#include "supervisor/web/status_page.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_pages.h"

namespace {

/// A page name becomes part of a template's file name: it must stay inside the folder.
bool safePageName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."))
           && !name.contains(QChar(0));
}

void sendTooManyLogins(HttpConnection& connection, qint64 waitMs)
{
    const QByteArray seconds = QByteArray::number((waitMs + 999) / 1000);
    connection.send("HTTP/1.0 429 Too Many Requests\r\nServer: TallowickRemote\r\nRetry-After: " + seconds
                    + "\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                      "<html><head><title>Too many failed logins</title></head><body><center><BR><BR>"
                      "Too many failed logins from this address. Try again in "
                    + seconds + " seconds.</center></body></html>\r\n");
    connection.close();
}

}  // namespace

RequestKind requestKind(const QByteArray& request)
{
    RequestKind k;
    k.target = requestTarget(request);
    k.get = parseRequest(request).method == RequestMethod::Get;
    k.status = k.get && k.target.path == QLatin1String("/status.json");
    k.statusPage = k.get && !k.target.hasQuery && k.target.path == QLatin1String("/status");
    k.statusPoll = k.statusPage && headerValue(request, "X-Status-Poll").has_value();
    k.metrics = k.get && k.target.path == QLatin1String("/metrics");
    k.form = !k.get
             || (k.target.hasQuery && !k.status && !k.metrics && !k.target.path.startsWith(QLatin1String("/stop"))
                 && !k.target.path.startsWith(QLatin1String("/start")));
    return k;
}

RequestHandler::RequestHandler(WebEngine& engine, ClientTable& clients, HostResolver resolve)
    : m_engine(engine), m_clients(clients), m_resolve(std::move(resolve))
{
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setInterval(0);
    QObject::connect(&m_commandTimer, &QTimer::timeout, &m_commandTimer, [this] { runPendingCommand(); });
    // Hashing is slow on purpose; two threads keep a flood of tries from taking the machine
    // from the game server.
    m_hashing.setMaxThreadCount(2);
}

RequestHandler::~RequestHandler()
{
    // A check still running posts to m_results: it must be done before that goes.
    m_hashing.waitForDone();
}

void RequestHandler::handleRequest(HttpConnection& connection, const QByteArray& request)
{
    const RequestKind kind = requestKind(request);
    if (answeredWithoutLogin(connection, kind) || answeredScraper(connection, kind))
        return;
    // Polls are quiet: a page left open, a monitor or a scraper asking every few seconds would
    // bury the log in logins. A client may claim to be the status page's poll, as any client may
    // ask for /status.json: both only read.
    const LoginEntry entry = kind.status || kind.metrics || kind.statusPoll ? LoginEntry::Quiet : LoginEntry::Logged;
    authenticate(connection, request, entry, [this, request, kind](HttpConnection& c, int user) {
        // During a hash check a command may have begun, or disable mode.
        if (!answeredWithoutLogin(c, kind))
            respond(c, request, kind, user);
    });
}

bool RequestHandler::answeredScraper(HttpConnection& connection, const RequestKind& kind)
{
    const QStringList& entries = m_engine.remoteAccess().metricsScrapers;
    if (!kind.metrics || entries.isEmpty())
        return false;
    const ScraperList list = parseScraperList(entries);
    for (const QString& bad : list.bad) {
        if (m_reportedScrapers.contains(bad))
            continue;
        m_reportedScrapers << bad;
        m_engine.append(QStringLiteral("ALLOW entry is no address or network (ignored): ") + bad.left(80));
    }
    if (!allowedScraper(list, clientAddress(connection)))
        return false;
    connection.send(metricsReply(m_engine));
    connection.close();
    return true;
}

bool RequestHandler::answeredWithoutLogin(HttpConnection& connection, const RequestKind& kind)
{
    // A command of an earlier request is still being carried out: this one is not looked at.
    if (m_pending != PendingCommand::None) {
        sendReplyStart(ReplyStart::Busy, connection, m_engine);
        connection.close();
        return true;
    }
    // A monitor learns of disable mode from the status, after its login, like any other state.
    if (m_engine.disabled() && !kind.status && !kind.metrics) {
        sendReplyStart(ReplyStart::Ok, connection, m_engine);
        sendDisabledPage(connection, m_engine);
        connection.close();
        return true;
    }
    return false;
}

void RequestHandler::respond(HttpConnection& connection, const QByteArray& request, const RequestKind& kind, int user)
{
    const QString frontEndUser = frontEndUserName(request);
    if (kind.status) {
        connection.send(statusJsonReply(m_engine));
        connection.close();
        return;
    }
    if (kind.metrics) {
        connection.send(metricsReply(m_engine));
        connection.close();
        return;
    }
    if (kind.form) {
        handleForm(connection, request, kind.target.path, kind.get ? kind.target.query : QString(), frontEndUser, user);
        if (m_commandTimer.isActive() && m_pendingFrom.isEmpty())
            m_pendingFrom = clientAddress(connection);
        return;
    }

    const PageUser pageUser{user, clientAddress(connection), frontEndUser};
    if (!linkCommands(connection, kind.target.path, pageUser)) {
        if (m_engine.launching()) {
            sendReplyStart(ReplyStart::Busy, connection, m_engine);
        } else {
            sendReplyStart(ReplyStart::Ok, connection, m_engine);
            if (kind.statusPage)
                sendStatusPage(connection, m_engine, pageUser, m_selectedPage);
            else
                sendMainPage(connection, m_engine, pageUser, m_selectedPage);
        }
    }
    connection.close();
    if (m_pending != PendingCommand::None) {
        // Until it has run, every request gets the busy page.
        m_pendingUser = shownUserName(m_engine.remoteAccess(), user, frontEndUser);
        m_pendingFrom = pageUser.ip;
        m_commandTimer.start();
    }
}

void RequestHandler::runPendingCommand()
{
    m_commandTimer.stop();
    afterReply(std::exchange(m_pendingUser, QString()));
}

void RequestHandler::authenticate(HttpConnection& connection, const QByteArray& request, LoginEntry entry,
                                  const LoggedIn& then)
{
    const RemoteAccess& access = m_engine.remoteAccess();
    const QString ip = clientAddress(connection);
    if (loginsOff(access)) {
        m_clients.markAuthenticated(ip);
        then(connection, 0);
        return;
    }
    if (const qint64 wait = m_throttle.refusedForMs(ip, m_engine.clock().nowUtcMs()); wait > 0) {
        sendTooManyLogins(connection, wait);
        return;
    }
    const Credentials credentials = basicCredentials(request);
    if (credentials.decodeError != 0)
        m_engine.errors().report(QStringLiteral("Login from ") + ip + QStringLiteral(": the Authorization header is not valid Base64"));
    const bool tried = !credentials.name.isEmpty() || !credentials.password.isEmpty();
    if (!loginNeedsHash(access, credentials.name)) {
        const int user = matchUser(access, credentials.name, credentials.password, ip, m_resolve);
        loginChecked(connection, ip, credentials.name, tried, entry, user, then);
        return;
    }
    if (m_throttle.checksUnderWay(ip) >= LoginThrottle::kChecksUnderWay) {
        sendTooManyLogins(connection, 1000);
        return;
    }
    const quint64 id = ++m_lastCheck;
    auto table = std::make_shared<const RemoteAccess>(access);
    m_checks.emplace(id, PendingLogin{connection.keep(), table, ip, credentials.name, entry, then});
    m_throttle.checkStarted(ip);
    // The worker touches only its copies; the answer goes back through the event loop.
    m_hashing.start([this, id, table, name = credentials.name, password = credentials.password, ip, resolve = m_resolve] {
        const int user = matchUser(*table, name, password, ip, resolve);
        QMetaObject::invokeMethod(&m_results, [this, id, user] { hashChecked(id, user); }, Qt::QueuedConnection);
    });
}

void RequestHandler::hashChecked(quint64 id, int user)
{
    const auto it = m_checks.find(id);
    if (it == m_checks.end())
        return;
    PendingLogin login = std::move(it->second);
    m_checks.erase(it);
    m_throttle.checkEnded(login.ip);
    // wwwconfig.cfg may have been read again meanwhile: a slot that now holds someone else
    // logs nobody in.
    const RemoteAccess& now = m_engine.remoteAccess();
    const auto slot = static_cast<size_t>(user);
    if (user >= 0
        && (slot >= now.users.size() || now.users[slot].name != login.table->users[slot].name
            || now.users[slot].password != login.table->users[slot].password)) {
        sendReplyStart(ReplyStart::LoginRequired, *login.connection, m_engine);
        login.connection->close();
        return;
    }
    loginChecked(*login.connection, login.ip, login.name, true, login.entry, user, login.then);
}

void RequestHandler::loginChecked(HttpConnection& connection, const QString& ip, const QString& name,
                                  bool triedCredentials, LoginEntry entry, int user, const LoggedIn& then)
{
    if (user < 0) {
        if (triedCredentials) {
            switch (m_throttle.failed(ip, m_engine.clock().nowUtcMs())) {
            case LoginThrottle::Entry::Failure:
                m_engine.append(QStringLiteral("Auth Fail: ") + name + QStringLiteral(" From ") + ip);
                break;
            case LoginThrottle::Entry::Refusal:
                m_engine.append(QStringLiteral("Auth Fail: ") + name + QStringLiteral(" From ") + ip + QStringLiteral(": ")
                                + QString::number(LoginThrottle::kFailures)
                                + QStringLiteral(" failed logins within a minute, logins from this address refused for ")
                                + QString::number(LoginThrottle::kRefusalMs / 1000) + QStringLiteral(" s"));
                break;
            case LoginThrottle::Entry::None:
                break;
            }
        }
        sendReplyStart(ReplyStart::LoginRequired, connection, m_engine);
        connection.close();
        return;
    }
    if (entry == LoginEntry::Logged)
        m_engine.append(QStringLiteral("Login: ") + name + QStringLiteral(" From ") + ip);
    m_clients.markAuthenticated(ip);
    then(connection, user);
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
        m_pendingOption = path.mid(6);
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
    // A request may carry a password in its query (`?pw=x`): its values are masked as a command line's.
    m_engine.append(QStringLiteral("Refused: ") + shownUserName(m_engine.remoteAccess(), user.number, user.frontEnd)
                    + QStringLiteral(" From ") + user.ip + QStringLiteral(": ") + maskSecrets(shown));
    sendReplyStart(start, connection, m_engine, maskSecrets(shown));
}

void RequestHandler::afterReply(const QString& userName)
{
    // One entry for each command, naming who asked and from where.
    const QString from = std::exchange(m_pendingFrom, QString());
    const auto issued = [&](const QString& command) {
        m_engine.append(QStringLiteral("Remote user ") + userName + QStringLiteral(" issued ") + command + QStringLiteral(" command")
                        + (from.isEmpty() ? QString() : QStringLiteral(" from ") + from));
    };
    const bool hold = std::exchange(m_holdAfter, false);
    switch (m_pending) {
    case PendingCommand::Rotate:
        if (hold)
            m_engine.holdRestarts();
        if (!m_rotating) {
            const QString argument = std::exchange(m_rotateArgument, QString());
            issued(QStringLiteral("Rotate") + maskSecrets(argument));
            m_rotating = true;
            m_engine.executeCommand(argument.isEmpty() ? QStringLiteral("-R:wwwrotate.dat")
                                                       : QStringLiteral("-R::") + argument + QStringLiteral(":wwwrotate.dat"));
            m_rotating = false;
        }
        break;
    case PendingCommand::Start:
        issued(QStringLiteral("Start"));
        m_engine.requestStart();
        break;
    case PendingCommand::Stop:
        issued(QStringLiteral("Stop"));
        m_engine.requestStop();
        break;
    case PendingCommand::Restart:
        issued(QStringLiteral("Restart"));
        m_engine.countWebRestart();
        m_engine.requestStop();
        m_engine.requestStart();
        break;
    case PendingCommand::NamedStart:
        issued(QStringLiteral("Start") + m_pendingOption);
        m_engine.executeCommand(std::exchange(m_pendingLine, QString()));
        break;
    case PendingCommand::RestoreCommandLine:
        issued(QStringLiteral("RestoreCmdLine"));
        m_engine.setCommandLine(std::exchange(m_pendingLine, QString()));
        break;
    case PendingCommand::None:
        break;
    }
    if (hold && m_pending != PendingCommand::Rotate)
        m_engine.holdRestarts();
    m_pending = PendingCommand::None;
}
