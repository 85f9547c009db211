// Logins against the user table: matches, special entries, hashes, 8-bit passwords.
#include "supervisor/web/web_users.h"

#include <gtest/gtest.h>

#include "common/text/byte_text.h"
#include "platform/fake/fakes.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/http_request.h"

namespace {

// "localhost" and "gamehost" resolve as a name server would; anything else does not.
QString fakeResolve(const QString& host)
{
    if (host == QLatin1String("gamehost"))
        return QStringLiteral("10.1.2.3");
    if (host == QLatin1String("localhost"))
        return QStringLiteral("127.0.0.1");
    return host.count(QLatin1Char('.')) == 3 ? host : QStringLiteral("255.255.255.255");
}

RemoteAccess accessWith(std::vector<WebUser> users, const QString& realm = QStringLiteral("Tallowick Remote"))
{
    RemoteAccess a;
    a.users = std::move(users);
    a.realm = realm;
    return a;
}

}  // namespace

TEST(MatchUser, MatchesTheTableAsItStands)
{
    const QString hash = *hashPassword(QStringLiteral("hashed pw"));
    // Kept for the whole table: a qPrintable() inside it would point into a freed temporary.
    const QByteArray hashText = hash.toUtf8();
    const RemoteAccess table = accessWith({
        {QStringLiteral("admin"), QStringLiteral("Secret"), 2047, 0},
        {QStringLiteral("AllFromThisHost"), QStringLiteral("gamehost"), 0, 0},
        {QStringLiteral("hasher"), hash, 0, 0},
        {QStringLiteral("AllFromThisHost"), QStringLiteral("127.0.0.1"), 0, 0},
    });
    const struct {
        const char* name;
        const char* pass;
        const char* ip;
        int want;
        bool hashed;  // the check computes a hash
    } cases[] = {
        {"admin", "Secret", "1.2.3.4", 0, false},
        {"admin", "secret", "1.2.3.4", -1, false},
        {"Admin", "Secret", "1.2.3.4", -1, false},
        {"", "", "1.2.3.4", -1, false},
        {"", "", "10.1.2.3", 1, false},   // by name
        {"", "", "127.0.0.1", 3, false},  // by address
        {"hasher", "hashed pw", "1.2.3.4", 2, true},
        {"hasher", "hashed", "1.2.3.4", -1, true},
        {"hasher", hashText.constData(), "1.2.3.4", -1, true},
        // The host entry is no password anyone could type from elsewhere.
        {"AllFromThisHost", "gamehost", "1.2.3.4", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.pass + "@" + c.ip);
        EXPECT_EQ(matchUser(table, QString::fromUtf8(c.name), QString::fromUtf8(c.pass), QLatin1String(c.ip), fakeResolve),
                  c.want);
        EXPECT_EQ(loginNeedsHash(table, QString::fromUtf8(c.name)), c.hashed);
    }
}

TEST(MatchUser, SpecialEntriesAndRealmDisable)
{
    const RemoteAccess anonymous = accessWith({
        {QStringLiteral("admin"), QStringLiteral("pw"), 0, 0},
        {QStringLiteral("*AutoName*"), QStringLiteral("*NoPassword*"), 0, 0},
    });
    EXPECT_EQ(matchUser(anonymous, QString(), QString(), QStringLiteral("9.9.9.9"), fakeResolve), 1);
    EXPECT_EQ(matchUser(anonymous, QStringLiteral("admin"), QStringLiteral("pw"), QStringLiteral("9.9.9.9"), fakeResolve), 0);
    // An "*AutoName*" slot with another password is an ordinary user.
    const RemoteAccess notAnonymous = accessWith({{QStringLiteral("*AutoName*"), QStringLiteral("x"), 0, 0}});
    EXPECT_EQ(matchUser(notAnonymous, QString(), QString(), QStringLiteral("9.9.9.9"), fakeResolve), -1);

    // The scan ends at the first empty name.
    const RemoteAccess gap = accessWith({{QString(), QStringLiteral("x"), 0, 0}, {QStringLiteral("b"), QStringLiteral("pw"), 0, 0}});
    EXPECT_EQ(matchUser(gap, QStringLiteral("b"), QStringLiteral("pw"), QStringLiteral("9.9.9.9"), fakeResolve), -1);

    for (const char* realm : {"DISABLE", "disable"}) {
        const RemoteAccess off = accessWith({{QStringLiteral("hasher"), *hashPassword(QStringLiteral("x")), 0, 0}},
                                            QLatin1String(realm));
        EXPECT_TRUE(loginsOff(off));
        EXPECT_EQ(matchUser(off, QStringLiteral("who"), QStringLiteral("ever"), QStringLiteral("9.9.9.9"), fakeResolve), 0);
        EXPECT_FALSE(loginNeedsHash(off, QStringLiteral("hasher")));
    }
}

TEST(MatchUser, EightBitPasswordsMatchAsText)
{
    // "p\xe9ss" in wwwconfig.cfg as Latin-1 and as UTF-8; a hash made from either spelling's bytes.
    const QString latin1 = textFromBytes("p\xe9ss");
    const QString utf8 = textFromBytes("p\xc3\xa9ss");
    const RemoteAccess table = accessWith({
        {QStringLiteral("latin"), latin1, 2047, 0},
        {QStringLiteral("utf"), utf8, 2047, 0},
        {QStringLiteral("latinhash"), *hashPassword(latin1), 2047, 0},
        {QStringLiteral("utfhash"), *hashPassword(utf8), 2047, 0},
    });
    const struct {
        const char* user;
        int slot;
    } users[] = {{"latin", 0}, {"utf", 1}, {"latinhash", 2}, {"utfhash", 3}};
    // A browser sends UTF-8; an old one Latin-1: both are the same text.
    for (const auto& u : users) {
        for (const char* given : {"p\xe9ss", "p\xc3\xa9ss"}) {
            SCOPED_TRACE(std::string(u.user) + " " + given);
            EXPECT_EQ(matchUser(table, QLatin1String(u.user), requestText(given), QStringLiteral("1.1.1.1"), fakeResolve), u.slot);
        }
        for (const char* other : {"pess", "p\xc3\xa9s", "p\xe8ss", "P\xc3\x89SS", "p\xc3\xa9ss "}) {
            SCOPED_TRACE(std::string(u.user) + " " + other);
            EXPECT_EQ(matchUser(table, QLatin1String(u.user), requestText(other), QStringLiteral("1.1.1.1"), fakeResolve), -1);
        }
    }
    // A letter outside Latin-1 is matched as UTF-8 only.
    const RemoteAccess check = accessWith({{QStringLiteral("a"), QStringLiteral("✓"), 0, 0}});
    EXPECT_EQ(matchUser(check, QStringLiteral("a"), requestText("\xe2\x9c\x93"), QStringLiteral("1.1.1.1"), fakeResolve), 0);
    EXPECT_EQ(matchUser(check, QStringLiteral("a"), requestText("\x13"), QStringLiteral("1.1.1.1"), fakeResolve), -1);
}

TEST(PasswordHash, HashesCheckAndPlainTextStillWorks)
{
    const std::optional<QString> hash = hashPassword(QStringLiteral("pässwort"));
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->startsWith(QLatin1String("$y$")));
    EXPECT_TRUE(isPasswordHash(*hash));
    EXPECT_NE(*hashPassword(QStringLiteral("pässwort")), *hash);  // a fresh salt each time
    EXPECT_TRUE(passwordMatches(*hash, QStringLiteral("pässwort")));
    EXPECT_FALSE(passwordMatches(*hash, QStringLiteral("passwort")));
    // SHA-512 crypt, as another crypt(3) user made it for "secret".
    const QString sha512 = QStringLiteral(
        "$6$saltsalt$TVLlQcbpFVof5W3Yz4DTP6gRstiNuHwwTt6GLc1E5n0U0aDehy0S5knV8wiOQSpT0Y77vwPZN.Pq.H91p5hVO1");
    EXPECT_TRUE(passwordMatches(sha512, QStringLiteral("secret")));
    EXPECT_FALSE(passwordMatches(sha512, QStringLiteral("Secret")));
    EXPECT_FALSE(passwordMatches(QStringLiteral("$6$broken"), QStringLiteral("x")));
    EXPECT_TRUE(passwordMatches(QStringLiteral("plain"), QStringLiteral("plain")));
    EXPECT_FALSE(passwordMatches(QStringLiteral("plain"), QStringLiteral("plain ")));
}

TEST(ShownUserName, NamesTheUserForLogLines)
{
    const RemoteAccess table = accessWith({
        {QStringLiteral("admin"), QStringLiteral("pw"), 0, 0},
        {QStringLiteral("AllFromThisHost"), QStringLiteral("localhost"), 0, 0},
    });
    EXPECT_EQ(shownUserName(table, 0, QStringLiteral("front")), QStringLiteral("admin"));
    EXPECT_EQ(shownUserName(table, 1, QStringLiteral("front")), QStringLiteral("front"));
    EXPECT_EQ(shownUserName(table, 1, QString()), QStringLiteral("PHPNoName"));
    EXPECT_EQ(shownUserName(accessWith({}, QStringLiteral("DISABLE")), 0, QString()), QString());
}
