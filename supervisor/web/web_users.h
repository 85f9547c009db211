// Logins of the web page: the user table of wwwconfig.cfg, Basic credentials, crypt(3) hashes.
#pragma once

#include <functional>
#include <optional>

#include <QString>

struct RemoteAccess;

/// Dotted IPv4 text of a host name or address ("255.255.255.255" when it does not resolve).
using HostResolver = std::function<QString(const QString& host)>;
/// Blocking lookup through the socket routines.
QString resolveHost(const QString& host);

/// Logins are off (realm "DISABLE"): every request is user 0 and no login is logged.
bool loginsOff(const RemoteAccess& access);

/// The user number (table slot) that the credentials and address log in as, or -1. Logs nothing
/// and touches nothing but its arguments, so it may run on a worker thread. With the realm
/// "DISABLE" every request is user 0.
qint16 matchUser(const RemoteAccess& access, const QString& name, const QString& password, const QString& address,
                 const HostResolver& resolve = resolveHost);

/// True when matching the name computes a password hash, which is slow on purpose.
bool loginNeedsHash(const RemoteAccess& access, const QString& name);

/// The name log lines show for a user: for an AllFromThisHost slot the front-end user name
/// (or "PHPNoName"), else the slot's name.
QString shownUserName(const RemoteAccess& access, int userNumber, const QString& frontEndUser);

/// The permission bits of a user slot; 0 for none.
qint16 userLevel(const RemoteAccess& access, int userNumber);

/// True when `given` is the password `stored` stands for: the same text, or, when `stored` is a
/// crypt(3) hash ("$y$", "$6$", "$5$", "$2b$"), a password that hashes to it. Bytes that are not
/// UTF-8 on either side (a Latin-1 wwwconfig.cfg, an old browser) count as Latin-1 letters, so
/// "p\xe4ss" in the file matches "p\xc3\xa4ss" from a browser. Constant time in the password's
/// content.
bool passwordMatches(const QString& stored, const QString& given);
bool isPasswordHash(const QString& stored);

/// A new yescrypt hash of the password; nothing when the system cannot make one.
std::optional<QString> hashPassword(const QString& password);

/// `tallowick --hash-password`: reads one password (without echo on a terminal) and prints its
/// hash for a USER line. Returns the exit status.
int hashPasswordCommand();
