// Logins against the user table: matches, special entries, hashes, and what the log is told.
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

TEST(CheckLogin, MatchesTheTableAsItStands)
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
        const char* logged;  // "" for nothing
    } cases[] = {
        {"admin", "Secret", "1.2.3.4", 0, "Login: admin From 1.2.3.4"},
        {"admin", "secret", "1.2.3.4", -1, "Auth Fail: admin From 1.2.3.4"},
        {"Admin", "Secret", "1.2.3.4", -1, "Auth Fail: Admin From 1.2.3.4"},
        {"", "", "1.2.3.4", -1, ""},
        {"", "", "10.1.2.3", 1, "Login:  From 10.1.2.3"},         // by name
        {"", "", "127.0.0.1", 3, "Login:  From 127.0.0.1"},       // by address
        {"hasher", "hashed pw", "1.2.3.4", 2, "Login: hasher From 1.2.3.4"},
        {"hasher", "hashed", "1.2.3.4", -1, "Auth Fail: hasher From 1.2.3.4"},
        {"hasher", hashText.constData(), "1.2.3.4", -1, "Auth Fail: hasher From 1.2.3.4"},
        // The host entry is no password anyone could type from elsewhere.
        {"AllFromThisHost", "gamehost", "1.2.3.4", -1, "Auth Fail: AllFromThisHost From 1.2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.pass + "@" + c.ip);
        RecordingLog log;
        EXPECT_EQ(checkLogin(table, QString::fromUtf8(c.name), QString::fromUtf8(c.pass), QLatin1String(c.ip), log,
                              fakeResolve),
                  c.want);
        EXPECT_EQ(log.entries.join(QLatin1Char('|')), QString::fromUtf8(c.logged));
    }
}

TEST(CheckLogin, SpecialEntriesAndRealmDisable)
{
    RecordingLog log;
    const RemoteAccess anonymous = accessWith({
        {QStringLiteral("admin"), QStringLiteral("pw"), 0, 0},
        {QStringLiteral("*AutoName*"), QStringLiteral("*NoPassword*"), 0, 0},
    });
    EXPECT_EQ(checkLogin(anonymous, QString(), QString(), QStringLiteral("9.9.9.9"), log, fakeResolve), 1);
    EXPECT_EQ(checkLogin(anonymous, QStringLiteral("admin"), QStringLiteral("pw"), QStringLiteral("9.9.9.9"), log,
                          fakeResolve), 0);
    // An "*AutoName*" slot with another password is an ordinary user.
    const RemoteAccess notAnonymous = accessWith({{QStringLiteral("*AutoName*"), QStringLiteral("x"), 0, 0}});
    EXPECT_EQ(checkLogin(notAnonymous, QString(), QString(), QStringLiteral("9.9.9.9"), log, fakeResolve), -1);

    // The scan ends at the first empty name.
    const RemoteAccess gap = accessWith({{QString(), QStringLiteral("x"), 0, 0}, {QStringLiteral("b"), QStringLiteral("pw"), 0, 0}});
    EXPECT_EQ(checkLogin(gap, QStringLiteral("b"), QStringLiteral("pw"), QStringLiteral("9.9.9.9"), log, fakeResolve), -1);

    log.entries.clear();
    for (const char* realm : {"DISABLE", "disable"}) {
        const RemoteAccess off = accessWith({}, QLatin1String(realm));
        EXPECT_EQ(checkLogin(off, QStringLiteral("who"), QStringLiteral("ever"), QStringLiteral("9.9.9.9"), log, fakeResolve), 0);
    }
    EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(QLatin1Char('|')).toStdString();
}

TEST(CheckLogin, EightBitPasswordsMatchByTheirBytes)
{
    // A Latin-1 password in wwwconfig.cfg, and the same bytes from the browser's credentials.
    const QString stored = textFromBytes("p\xe9ss");
    const RemoteAccess table = accessWith({{QStringLiteral("admin"), stored, 2047, 0},
                                           {QStringLiteral("hasher"), *hashPassword(stored), 2047, 0}});
    RecordingLog log;
    const auto check = [&](const char* user, const char* given) {
        return checkLogin(table, QLatin1String(user), requestText(given), QStringLiteral("1.1.1.1"), log, fakeResolve);
    };
    EXPECT_EQ(check("admin", "p\xe9ss"), 0);
    EXPECT_EQ(check("hasher", "p\xe9ss"), 1);
    // The UTF-8 spelling of the same letter is other bytes.
    EXPECT_EQ(check("admin", "p\xc3\xa9ss"), -1);
    EXPECT_EQ(check("hasher", "p\xc3\xa9ss"), -1);
}

TEST(CheckLogin, NeverLogsThePassword)
{
    RecordingLog log;
    const RemoteAccess table = accessWith({{QStringLiteral("admin"), QStringLiteral("TopSecret1"), 0, 0}});
    checkLogin(table, QStringLiteral("admin"), QStringLiteral("TopSecret1"), QStringLiteral("1.1.1.1"), log, fakeResolve);
    checkLogin(table, QStringLiteral("admin"), QStringLiteral("TopSecret2"), QStringLiteral("1.1.1.1"), log, fakeResolve);
    ASSERT_EQ(log.entries.size(), 2);
    for (const QString& entry : log.entries)
        EXPECT_FALSE(entry.contains(QLatin1String("TopSecret"))) << entry.toStdString();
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
