// Logins of the web page: the user table of wwwconfig.cfg, Basic credentials, crypt(3) hashes.
#pragma once

#include <functional>
#include <optional>

#include <QString>

class LogSink;
struct RemoteAccess;

/// Dotted IPv4 text of a host name or address ("255.255.255.255" when it does not resolve).
using HostResolver = std::function<QString(const QString& host)>;
/// Blocking lookup through the socket routines.
QString resolveHost(const QString& host);

/// The user number (table slot) that the credentials and address log in as, or -1. Logs
/// "Login: <name> From <address>" or "Auth Fail: <name> From <address>" (never the password;
/// nothing for a request without credentials that matches no one). With the realm "DISABLE"
/// every request is user 0 and nothing is logged.
qint16 checkLogin(const RemoteAccess& access, const QString& name, const QString& password,
                   const QString& address, LogSink& log, const HostResolver& resolve = resolveHost);

/// The name log lines show for a user: for an AllFromThisHost slot the front-end user name
/// (or "PHPNoName"), else the slot's name.
QString shownUserName(const RemoteAccess& access, int userNumber, const QString& frontEndUser);

/// The permission bits of a user slot; 0 for none.
qint16 userLevel(const RemoteAccess& access, int userNumber);

/// True when `given` is the password `stored` stands for: the same text, or, when `stored` is a
/// crypt(3) hash ("$y$", "$6$", "$5$", "$2b$"), a password that hashes to it. Constant time in
/// the password's content.
bool passwordMatches(const QString& stored, const QString& given);
bool isPasswordHash(const QString& stored);

/// A new yescrypt hash of the password; nothing when the system cannot make one.
std::optional<QString> hashPassword(const QString& password);

/// `tallowick --hash-password`: reads one password (without echo on a terminal) and prints its
/// hash for a USER line. Returns the exit status.
int hashPasswordCommand();
