// zelt's options and the answers it builds from them, byte by byte.
#include <gtest/gtest.h>

#include "mockserver/status_answers.h"
#include "mockserver/zelt_options.h"

namespace {

const QByteArray kHeader("\xFF\xFF\xFF\xFF", 4);
const QByteArray kChallenge("\x12\x34\x00\x56", 4);
const QByteArray kInfo = kHeader + "TSource Engine Query";  // as older clients send it: no zero byte

QStringList words(const char* line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

ReportedStatus sample()
{
    ZeltOptions o = parseZeltOptions(words("-game cstrike -port 27020 -players 3 -maxplayers 12 +map de_dust -password"));
    o.hostname = QStringLiteral("My server");
    return reportedStatus(o);
}

// The zero-ended strings of an answer from `at` on, `count` of them; `at` moves past them.
QList<QByteArray> strings(const QByteArray& d, qsizetype& at, int count)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        const qsizetype end = d.indexOf('\0', at);
        if (end < 0)
            break;
        out << d.mid(at, end - at);
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST(ZeltOptions, ReadsWhatTheServerReports)
{
    const ZeltOptions o = parseZeltOptions(
        words("-console -game cstrike +port 27017 -port 27018 -players 5 +maxplayers 20 +map cs_italy -hostname Hi "
              "-freeze-after 2.5 -crash-after 0 -dialog-after 10"));
    EXPECT_EQ(o.protocol, StatusProtocol::Source);
    EXPECT_EQ(o.game, QStringLiteral("cstrike"));
    EXPECT_EQ(o.port, 27018);  // the later option, as the supervisor reads it too
    EXPECT_EQ(o.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(o.players, 5);
    EXPECT_EQ(o.maxPlayers, 20);
    EXPECT_EQ(o.map, QStringLiteral("cs_italy"));
    EXPECT_EQ(o.hostname, QStringLiteral("Hi"));
    EXPECT_FALSE(o.password);
    EXPECT_EQ(o.freezeAfterMs, 2500);
    EXPECT_EQ(o.crashAfterMs, 0);
    EXPECT_EQ(o.dialogAfterMs, 10000);
    EXPECT_TRUE(o.problems.isEmpty()) << o.problems.join(QLatin1Char('\n')).toStdString();
}

TEST(ZeltOptions, PortsAndPasswordsPerGame)
{
    const struct {
        const char* line;
        StatusProtocol protocol;
        int port;
        const char* address;
        bool password;
    } cases[] = {
        {"", StatusProtocol::Source, 27015, "127.0.0.1", false},
        {"-game q3", StatusProtocol::Quake3, 27960, "127.0.0.1", false},
        {"-game Q3 +set net_port 27961 -port 27000", StatusProtocol::Quake3, 27961, "127.0.0.1", false},
        {"-game q3 -port 27962", StatusProtocol::Quake3, 27962, "127.0.0.1", false},
        {"-game q3 +set net_ip 127.0.0.2 +ip 127.0.0.3", StatusProtocol::Quake3, 27960, "127.0.0.2", false},
        {"+set net_port 27961 +ip 127.0.0.3", StatusProtocol::Source, 27015, "127.0.0.3", false},
        {"+sv_password secret", StatusProtocol::Source, 27015, "127.0.0.1", true},
        {"+sv_password", StatusProtocol::Source, 27015, "127.0.0.1", false},
        {"-PASSWORD", StatusProtocol::Source, 27015, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ZeltOptions o = parseZeltOptions(words(c.line));
        EXPECT_EQ(o.protocol, c.protocol);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.address, QLatin1String(c.address));
        EXPECT_EQ(o.password, c.password);
    }
}

TEST(ZeltOptions, UnusableValuesKeepTheDefaultAndAreNamed)
{
    const struct {
        const char* line;
        const char* problem;
    } cases[] = {
        {"-port 0", "-port 0: not a number from 1 to 65535"},
        {"-port 65536", "-port 65536: not a number from 1 to 65535"},
        {"-players 256", "-players 256: not a number from 0 to 255"},
        {"-maxplayers -1", "-maxplayers -1: not a number from 0 to 255"},
        {"-players", "-players needs a value"},
        {"-game q3 +set net_port", "+set net_port needs a value"},
        {"-crash-after soon", "-crash-after soon: not a number of seconds"},
        {"-freeze-after -1", "-freeze-after -1: not a number of seconds"},
        {"-dialog-after 1e300", "-dialog-after 1e300: not a number of seconds"},
    };
    const ZeltOptions defaults;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ZeltOptions o = parseZeltOptions(words(c.line));
        EXPECT_EQ(o.problems, QStringList{QLatin1String(c.problem)});
        EXPECT_EQ(o.players, defaults.players);
        EXPECT_EQ(o.maxPlayers, defaults.maxPlayers);
        EXPECT_FALSE(o.crashAfterMs || o.freezeAfterMs || o.dialogAfterMs);
        EXPECT_EQ(o.port, o.protocol == StatusProtocol::Quake3 ? 27960 : 27015);
    }
}

TEST(ZeltAnswers, InfoNeedsTheChallengeOfItsSender)
{
    const ReportedStatus s = sample();
    const QByteArray challengeAnswer = kHeader + 'A' + kChallenge;
    const struct {
        const char* name;
        QByteArray request;
    } asked[] = {
        {"no zero byte", kInfo},
        {"no challenge", kInfo + '\0'},
        {"asks for one", kInfo + '\0' + "\xFF\xFF\xFF\xFF"},
        {"another one", kInfo + '\0' + "\x12\x34\x00\x57"},
        {"cut short", kInfo + '\0' + "\x12\x34\x00"},
        {"players", kHeader + "U\xFF\xFF\xFF\xFF"},
        {"rules", kHeader + 'V'},
    };
    for (const auto& a : asked) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(answerRequest(StatusProtocol::Source, a.request, s, kChallenge), challengeAnswer);
    }
}

TEST(ZeltAnswers, InfoReportsTheServer)
{
    const auto answer = answerRequest(StatusProtocol::Source, kInfo + '\0' + kChallenge, sample(), kChallenge);
    ASSERT_TRUE(answer);
    const QByteArray& d = *answer;
    ASSERT_TRUE(d.startsWith(kHeader + "I\x11"));
    qsizetype at = 6;
    EXPECT_EQ(strings(d, at, 4), (QList<QByteArray>{"My server", "de_dust", "cstrike", "Zelt"}));
    ASSERT_GE(d.size(), at + 9);
    EXPECT_EQ(d.mid(at, 2), QByteArray(2, '\0'));  // application id
    EXPECT_EQ(d[at + 2], 3);                        // players
    EXPECT_EQ(d[at + 3], 12);                       // limit
    EXPECT_EQ(d.mid(at + 4, 3), QByteArray("\0dl", 3));
    EXPECT_EQ(d[at + 7], 1);  // private
    at += 9;
    EXPECT_EQ(strings(d, at, 1), QList<QByteArray>{"1.0.0.0"});
    EXPECT_EQ(d.mid(at), QByteArray("\x80\x8C\x69", 3));  // the game port, 27020
}

TEST(ZeltAnswers, PlayersAndRulesWithTheChallenge)
{
    const auto players = answerRequest(StatusProtocol::Source, kHeader + 'U' + kChallenge, sample(), kChallenge);
    ASSERT_TRUE(players);
    ASSERT_TRUE(players->startsWith(kHeader + "D\x03"));
    qsizetype at = 6;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(at, players->size());
        EXPECT_EQ(players->at(at), n - 1);
        ++at;
        EXPECT_EQ(strings(*players, at, 1), QList<QByteArray>{"Player " + QByteArray::number(n)});
        at += 8;  // score, seconds
    }
    EXPECT_EQ(at, players->size());

    const auto rules = answerRequest(StatusProtocol::Source, kHeader + 'V' + kChallenge, sample(), kChallenge);
    ASSERT_TRUE(rules);
    ASSERT_TRUE(rules->startsWith(kHeader + QByteArray("E\x03\x00", 3)));
    at = 7;
    EXPECT_EQ(strings(*rules, at, 6),
              (QList<QByteArray>{"mp_timelimit", "30", "sv_password", "1", "zelt_version", "1.0.0.0"}));
    EXPECT_EQ(at, rules->size());
}

TEST(ZeltAnswers, ManyPlayersStillFitOnePacket)
{
    ZeltOptions o = parseZeltOptions(words("-players 255 -maxplayers 255"));
    o.hostname = QString(500, QLatin1Char('h'));
    const ReportedStatus s = reportedStatus(o);
    for (const auto& [protocol, request] :
         {std::pair{StatusProtocol::Source, kHeader + 'U' + kChallenge}, std::pair{StatusProtocol::Source, kInfo + '\0' + kChallenge},
          std::pair{StatusProtocol::Quake3, kHeader + "getstatus"}, std::pair{StatusProtocol::Quake3, kHeader + "getinfo"}}) {
        SCOPED_TRACE(request.toStdString());
        const auto answer = answerRequest(protocol, request, s, kChallenge);
        ASSERT_TRUE(answer);
        EXPECT_LE(answer->size(), kMaxAnswerSize);
    }
    const auto players = answerRequest(StatusProtocol::Source, kHeader + 'U' + kChallenge, s, kChallenge);
    // The count byte tells how many entries follow, not how many play.
    qsizetype at = 6;
    int entries = 0;
    while (at < players->size()) {
        ++at;
        strings(*players, at, 1);
        at += 8;
        ++entries;
    }
    EXPECT_EQ(at, players->size());
    EXPECT_EQ(static_cast<unsigned char>(players->at(5)), entries);
    EXPECT_GT(entries, 20);
}

TEST(ZeltAnswers, Quake3StatusAndInfo)
{
    const ReportedStatus s = sample();
    const auto status = answerRequest(StatusProtocol::Quake3, kHeader + QByteArray("getstatus\0", 10), s, kChallenge);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, kHeader + "statusResponse\n\\sv_hostname\\My server\\mapname\\de_dust\\sv_maxclients\\12"
                                 "\\g_gametype\\0\\g_needpass\\1\\gamename\\baseq3\\protocol\\68\\version\\zelt 1.0.0.0\n"
                                 "1 50 \"Player 1\"\n2 50 \"Player 2\"\n3 50 \"Player 3\"\n");
    const auto info = answerRequest(StatusProtocol::Quake3, kHeader + "getinfo xyz", s, kChallenge);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->startsWith(kHeader + "infoResponse\n\\challenge\\xyz\\protocol\\68\\hostname\\My server\\mapname\\de_dust"
                                           "\\clients\\3\\sv_maxclients\\12\\"))
        << info->toStdString();
}

TEST(ZeltAnswers, IgnoresWhatIsNoRequest)
{
    const ReportedStatus s = sample();
    const struct {
        StatusProtocol protocol;
        QByteArray datagram;
    } cases[] = {
        {StatusProtocol::Source, {}},
        {StatusProtocol::Source, kHeader},
        {StatusProtocol::Source, kHeader + "TSource Engine"},
        {StatusProtocol::Source, kHeader + "W"},
        {StatusProtocol::Source, "TSource Engine Query"},
        {StatusProtocol::Source, kHeader + "getstatus"},
        {StatusProtocol::Quake3, kInfo},
        {StatusProtocol::Quake3, kHeader + "rcon secret status"},
        {StatusProtocol::Quake3, "getstatus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram.toHex().toStdString());
        EXPECT_FALSE(answerRequest(c.protocol, c.datagram, s, kChallenge));
    }
}

TEST(ZeltAnswers, TextCannotBreakTheFields)
{
    ZeltOptions o = parseZeltOptions(words("-game q3"));
    o.hostname = QStringLiteral("a\\g_needpass\\1\nb");
    o.map = QString::fromLatin1("m\0x", 3);
    const ReportedStatus s = reportedStatus(o);
    const auto status = answerRequest(StatusProtocol::Quake3, kHeader + "getstatus", s, kChallenge);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->contains("\\sv_hostname\\a/g_needpass/1 b\\")) << status->toStdString();
    EXPECT_TRUE(status->contains("\\g_needpass\\0\\"));
    const auto info = answerRequest(StatusProtocol::Source, kInfo + '\0' + kChallenge, s, kChallenge);
    ASSERT_TRUE(info);
    qsizetype at = 6;
    EXPECT_EQ(strings(*info, at, 2)[1], QByteArray("m x"));
}
