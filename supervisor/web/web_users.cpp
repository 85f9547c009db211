// Web logins.
#include "supervisor/web/web_users.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <crypt.h>
#include <termios.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "common/text/byte_text.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/query/query_sockets.h"

namespace {

const QString kAllFromThisHost = QStringLiteral("AllFromThisHost");
const QString kAutoName = QStringLiteral("*AutoName*");
const QString kNoPassword = QStringLiteral("*NoPassword*");

/// Equal texts, found without an early exit: both sides are hashed to one length first.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diff == 0;
}

/// A password as text: each byte that was not UTF-8 (textFromBytes keeps it as U+DC80 + byte) is
/// the Latin-1 letter of that byte.
QString passwordText(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() >= 0xDC80 + 0x80 && c.unicode() <= 0xDC80 + 0xFF)
            c = QChar(static_cast<char16_t>(c.unicode() - 0xDC80));
    }
    return out;
}

bool hashesTo(const QByteArray& password, const QByteArray& setting)
{
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_rn(password.constData(), setting.constData(), data.get(), sizeof(crypt_data));
    // A failed hash starts with "*", which no stored hash does.
    return hashed && sameSecret(QByteArray(hashed), setting);
}

}  // namespace

bool loginsOff(const RemoteAccess& access)
{
    return access.realm.toUpper() == QLatin1String("DISABLE");
}

QString resolveHost(const QString& host)
{
    return dottedQuad(ipv4AddressOf(host));
}

bool isPasswordHash(const QString& stored)
{
    for (const char* prefix : {"$y$", "$6$", "$5$", "$2b$"}) {
        if (stored.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool passwordMatches(const QString& stored, const QString& given)
{
    const QString text = passwordText(given);
    if (!isPasswordHash(stored))
        return sameSecret(passwordText(stored).toUtf8(), text.toUtf8());
    // A hash holds bytes of unknown encoding: ours are made from UTF-8; one made where Latin-1
    // is the rule matches the Latin-1 spelling of the same text.
    const QByteArray setting = bytesFromText(stored);
    if (hashesTo(text.toUtf8(), setting))
        return true;
    const QByteArray latin1 = text.toLatin1();
    const bool latin1Differs = QString::fromLatin1(latin1) == text && latin1 != text.toUtf8();
    return latin1Differs && hashesTo(latin1, setting);
}

std::optional<QString> hashPassword(const QString& password)
{
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt.data(), static_cast<int>(salt.size())))
        return std::nullopt;
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_rn(bytesFromText(password).constData(), salt.data(), data.get(), sizeof(crypt_data));
    if (!hashed || hashed[0] == '*')
        return std::nullopt;
    return QString::fromLatin1(hashed);
}

qint16 matchUser(const RemoteAccess& access, const QString& name, const QString& password, const QString& address,
                 const HostResolver& resolve)
{
    if (loginsOff(access))
        return 0;
    for (size_t slot = 0; slot < access.users.size() && slot < static_cast<size_t>(RemoteAccess::kSlots); ++slot) {
        const WebUser& user = access.users[slot];
        if (user.name.isEmpty())
            break;
        bool matched = false;
        // The two special entries match only by their own rule: their password field is a host
        // name or a marker that anyone could type.
        if (user.name == kAllFromThisHost)
            matched = resolve(user.password) == address;
        else if (user.name == kAutoName && user.password == kNoPassword)
            matched = true;
        else
            matched = user.name == name && passwordMatches(user.password, password);
        if (matched)
            return static_cast<qint16>(slot);
    }
    return -1;
}

bool loginNeedsHash(const RemoteAccess& access, const QString& name)
{
    if (loginsOff(access))
        return false;
    for (size_t slot = 0; slot < access.users.size() && slot < static_cast<size_t>(RemoteAccess::kSlots); ++slot) {
        const WebUser& user = access.users[slot];
        if (user.name.isEmpty())
            break;
        if (user.name == name && isPasswordHash(user.password))
            return true;
    }
    return false;
}

QString shownUserName(const RemoteAccess& access, int userNumber, const QString& frontEndUser)
{
    if (userNumber < 0 || static_cast<size_t>(userNumber) >= access.users.size())
        return {};
    const WebUser& user = access.users[static_cast<size_t>(userNumber)];
    if (user.name == kAllFromThisHost)
        return frontEndUser.isEmpty() ? QStringLiteral("PHPNoName") : frontEndUser;
    return user.name;
}

qint16 userLevel(const RemoteAccess& access, int userNumber)
{
    if (userNumber < 0 || static_cast<size_t>(userNumber) >= access.users.size())
        return 0;
    return access.users[static_cast<size_t>(userNumber)].level;
}

int hashPasswordCommand()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line += static_cast<char>(c);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        std::fputs("tallowick: no password given\n", stderr);
        return 1;
    }
    const std::optional<QString> hash = hashPassword(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    if (!hash) {
        std::fputs("tallowick: unable to make a password hash (crypt_gensalt/crypt failed)\n", stderr);
        return 1;
    }
    std::printf("%s\n", hash->toLatin1().constData());
    return 0;
}
