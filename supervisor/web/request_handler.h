// One complete request: authentication, the link commands, the reply, then the command.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "supervisor/web/http_connection.h"
#include "supervisor/web/http_request.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/web_clients.h"
#include "supervisor/web/web_pages.h"
#include "supervisor/web/web_users.h"

class WebEngine;
struct FormField;

/// Remote commands, carried out after the reply has gone.
enum class PendingCommand : quint8 {
    None = 0,
    Start = 1,
    Stop = 2,
    Rotate = 3,
    Restart = 4,
    RestoreCommandLine = 5,
    NamedStart = 255,
};

/// What a request asks for, as the handler routes it.
struct RequestKind {
    RequestTarget target;
    bool get = false;
    bool status = false;  // a GET of /status.json
    bool statusPage = false;  // a GET of /status
    bool statusPoll = false;  // and by the page's own script, which logs no login each time
    bool metrics = false; // a GET of /metrics
    bool form = false;    // a POST, or a GET with a query other than /start and /stop
};
RequestKind requestKind(const QByteArray& request);

class RequestHandler : public RequestSink {
public:
    RequestHandler(WebEngine& engine, ClientTable& clients, HostResolver resolve = resolveHost);
    ~RequestHandler() override;

    void handleRequest(HttpConnection& connection, const QByteArray& request) override;

    /// Whether a successful login writes its "Login:" entry (a status poll does not).
    enum class LoginEntry : bool { Logged, Quiet };
    using LoggedIn = std::function<void(HttpConnection& connection, int user)>;
    /// Calls `then` with the user number the request logs in as. Otherwise a 401 (or a 429 for an
    /// address with too many failed logins) is sent, the connection closed and `then` never runs.
    /// A password hash is checked on a worker thread: `then` runs later from the event loop, on
    /// the kept connection.
    void authenticate(HttpConnection& connection, const QByteArray& request, LoginEntry entry, const LoggedIn& then);
    /// Hash checks not yet answered.
    int loginsUnderWay() const { return static_cast<int>(m_checks.size()); }

    /// Carries out the command a link asked for. Runs from the event loop once the request has
    /// been answered and its call has returned: a stop waits with events running, and no call
    /// into the handler may be on the stack then.
    void runPendingCommand();

    PendingCommand pending() const { return m_pending; }
    bool rotating() const { return m_rotating; }
    /// Chosen by /PAGE-<name>; picks the page template for every later request.
    QString selectedPage() const { return m_selectedPage; }

private:
    /// A form (a POST, or a GET with a query; form_handler.cpp): its fields, one reply, then
    /// the restart or rotation it asks for.
    void handleForm(HttpConnection& connection, const QByteArray& request, const QString& path, const QString& query,
                    const QString& frontEndUser, int user);
    /// One field of a form; `banned` is read at the first keyword value.
    struct FormRun;
    void formField(FormRun& run, const FormField& field);
    /// The link commands; true when one of them replied.
    bool linkCommands(HttpConnection& connection, const QString& path, const PageUser& user);
    /// Why the form's fields may not be taken from this user (empty when they may): an edit
    /// file without the bit, or a field the user's page does not offer.
    QString formRefusal(const QString& upperPath, const std::vector<FormField>& fields, const PageUser& user);
    /// Why the form is refused as a whole (empty when it is not): the field, its value and what
    /// is wrong with it. Writes nothing but the banned-word entries.
    QString refusedField(const QString& upperPath, const std::vector<FormField>& fields);
    /// Replies with the 403 page (or `start`) and logs an entry naming the user, the address and
    /// what was refused; the caller closes.
    void refuse(HttpConnection& connection, const PageUser& user, const QString& what,
                ReplyStart start = ReplyStart::Forbidden);
    /// The busy page while a command runs, the disabled page in disable mode (but for
    /// /status.json); true when one was sent.
    bool answeredWithoutLogin(HttpConnection& connection, const RequestKind& kind);
    /// An ALLOW address asking for /metrics: answered without a login; true when it was.
    bool answeredScraper(HttpConnection& connection, const RequestKind& kind);
    /// Everything after the login.
    void respond(HttpConnection& connection, const QByteArray& request, const RequestKind& kind, int user);
    struct PendingLogin {
        std::shared_ptr<HttpConnection> connection;
        std::shared_ptr<const RemoteAccess> table;  // the user table as the check saw it
        QString ip;
        QString name;
        LoginEntry entry = LoginEntry::Logged;
        LoggedIn then;
    };
    void hashChecked(quint64 id, int user);
    void loginChecked(HttpConnection& connection, const QString& ip, const QString& name, bool triedCredentials,
                      LoginEntry entry, int user, const LoggedIn& then);
    void afterReply(const QString& userName);

    WebEngine& m_engine;
    ClientTable& m_clients;
    HostResolver m_resolve;
    PendingCommand m_pending = PendingCommand::None;
    bool m_rotating = false;
    QString m_selectedPage;
    /// The command line a named start or a restore puts in place after the reply.
    QString m_pendingLine;
    QString m_pendingOption;  // of a named start: the saved line's name ("-ctf" of RUN-ctf)
    QString m_pendingUser;  // who asked for the pending command, as the log names them
    QString m_pendingFrom;  // and from which address
    QString m_rotateArgument;  // the rotation line a form chose; empty for the next line
    bool m_holdAfter = false;  // a form asked for no automatic restart after the command
    QTimer m_commandTimer;

    QStringList m_reportedScrapers;  // ALLOW entries already logged as not addresses

    LoginThrottle m_throttle;
    std::map<quint64, PendingLogin> m_checks;
    quint64 m_lastCheck = 0;
    QObject m_results;  // the hash checks' answers arrive through it, on the event loop's thread
    QThreadPool m_hashing;
};
