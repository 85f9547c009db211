// The same reply bytes read by qstat, an independent query client, and by parseReply.
#include "supervisor/query/query_replies.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include "tests/supervisor/query/sample_replies.h"

namespace {

using namespace std::string_view_literals;
using namespace sample;

constexpr auto kQuake3 =
    "\xFF\xFF\xFF\xFF" "statusResponse\n\\sv_hostname\\Q3 Server\\sv_maxclients\\16\\g_needpass\\1"
    "\\gamename\\baseq3\\mapname\\q3dm17\n3 45 \"Doom\"\n"sv;

struct QstatView {
    bool up = false;
    std::optional<int> players;
    std::optional<int> limit;
    std::optional<QString> map;
    std::map<QString, QString> rules;  // key names lower-cased
};

QstatView readQstatXml(const QByteArray& xml)
{
    QstatView v;
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        if (name == QLatin1String("server"))
            v.up = reader.attributes().value(QLatin1String("status")) == QLatin1String("UP");
        else if (name == QLatin1String("numplayers"))
            v.players = reader.readElementText().toInt();
        else if (name == QLatin1String("maxplayers"))
            v.limit = reader.readElementText().toInt();
        else if (name == QLatin1String("map"))
            v.map = reader.readElementText();
        else if (name == QLatin1String("rule")) {
            const QString key = reader.attributes().value(QLatin1String("name")).toString().toLower();
            v.rules[key] = reader.readElementText();
        }
    }
    return v;
}

// Serves `answer(request)` on 127.0.0.1 while quakestat queries it; an empty answer sends nothing.
class QstatCrossCheck : public testing::Test {
protected:
    void SetUp() override
    {
        m_quakestat = QStandardPaths::findExecutable(QStringLiteral("quakestat"));
        if (m_quakestat.isEmpty())
            GTEST_SKIP() << "quakestat is not on PATH";
        ASSERT_TRUE(m_server.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QUdpSocket::readyRead, [this] {
            while (m_server.hasPendingDatagrams()) {
                const QNetworkDatagram request = m_server.receiveDatagram();
                m_requests.push_back(request.data());
                const QByteArray reply = m_answer(request.data());
                if (!reply.isEmpty())
                    m_server.writeDatagram(reply, request.senderAddress(), request.senderPort());
            }
        });
    }

    QstatView ask(const QString& type, std::function<QByteArray(const QByteArray&)> answer, bool withRules = false)
    {
        m_answer = std::move(answer);
        QProcess qstat;
        QEventLoop loop;
        QObject::connect(&qstat, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&qstat, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QStringList args = {QStringLiteral("-xml"), QStringLiteral("-retry"), QStringLiteral("1")};
        // The rules come in the same reply for the text protocols; the binary ones would ask again.
        if (withRules)
            args << QStringLiteral("-R");
        args << QStringLiteral("-") + type << QStringLiteral("127.0.0.1:%1").arg(m_server.localPort());
        qstat.start(m_quakestat, args);
        loop.exec();  // the server answers from this loop
        if (qstat.state() != QProcess::NotRunning) {
            qstat.kill();
            qstat.waitForFinished(1000);
            ADD_FAILURE() << "quakestat did not finish";
        }
        const QByteArray out = qstat.readAllStandardOutput();
        SCOPED_TRACE(out.toStdString());
        return readQstatXml(out);
    }

    // qstat must see the server up, and agree on every value parseReply reads from `reply`.
    void expectAgreement(const QstatView& q, int kind, std::string_view reply)
    {
        ASSERT_TRUE(q.up);
        const ReplyFacts facts = parseReply(kind, bytes(reply));
        ASSERT_TRUE(facts.recognised);
        ASSERT_TRUE(facts.limit);
        EXPECT_EQ(q.limit, facts.limit);
        if (facts.players) {
            EXPECT_EQ(q.players, facts.players);
        }
        if (facts.map) {
            // The keyword takes the map with its blanks made underscores, where the kind says so.
            EXPECT_EQ(q.map ? QString(*q.map).replace(QLatin1Char(' '), QLatin1Char('_')) : QString(),
                      QString(*facts.map).replace(QLatin1Char(' '), QLatin1Char('_')));
        }
    }

    QString m_quakestat;
    QUdpSocket m_server;
    std::function<QByteArray(const QByteArray&)> m_answer;
    std::vector<QByteArray> m_requests;
};

TEST_F(QstatCrossCheck, HalfLifeOldInfoAnswer)
{
    for (const char* type : {"hls", "a2s"}) {
        SCOPED_TRACE(type);
        const QstatView q = ask(QString::fromLatin1(type), [](const QByteArray&) { return bytes(kOldInfo); });
        expectAgreement(q, 1, kOldInfo);
        EXPECT_EQ(q.players, 12);
        EXPECT_EQ(q.map, QStringLiteral("de_dust"));
    }
}

TEST_F(QstatCrossCheck, SourceInfoAfterTheChallenge)
{
    const QByteArray plain = bytes("\xFF\xFF\xFF\xFF" "TSource Engine Query\0"sv);
    const QstatView q = ask(QStringLiteral("a2s"), [&](const QByteArray& request) {
        return request == plain ? bytes(kChallenge) : bytes(kNewInfo);
    });
    expectAgreement(q, 7, kNewInfo);
    EXPECT_EQ(q.players, 5);
    // The answered request carries the challenge, as withChallenge builds it.
    ASSERT_EQ(m_requests.size(), 2U);
    EXPECT_EQ(m_requests[1], withChallenge(plain, parseReply(7, bytes(kChallenge)).challenge.value()));
}

TEST_F(QstatCrossCheck, RepliesAsRealServersSendThem)
{
    const struct {
        const char* name;
        const char* type;  // quakestat's server type
        int kind;
        std::string_view reply;
        const char* passwordRule;  // the rule quakestat shows for the password flag, or none
    } cases[] = {
        {"ioq3ded with bots", "q3s", 22, kIoq3Status, "g_needpass"},
        {"goldsrc 'I'", "a2s", 1, kGoldSrcNewInfo, nullptr},
        {"goldsrc 'm'", "hls", 1, kOldInfo, nullptr},
        {"bf2 over gamespy 2", "gs2", 11, kBf2GameSpy2, "password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view reply = c.reply;
        const QstatView q =
            ask(QString::fromLatin1(c.type), [&](const QByteArray&) { return bytes(reply); }, c.passwordRule != nullptr);
        expectAgreement(q, c.kind, reply);
        const ReplyFacts facts = parseReply(c.kind, bytes(reply));
        if (c.passwordRule) {
            const auto rule = q.rules.find(QString::fromLatin1(c.passwordRule));
            ASSERT_NE(rule, q.rules.end());
            EXPECT_EQ(facts.publicServer, rule->second == QLatin1String("0"));
        }
    }
}

TEST_F(QstatCrossCheck, PlayersAndMapOfEveryKindThatCarriesThem)
{
    const struct {
        const char* name;
        const char* type;  // quakestat's server type
        int kind;
        std::string_view reply;
        int players;
        const char* map;
    } cases[] = {
        {"quake 3", "q3s", 22, kQuake3, 1, "q3dm17"},
        {"ioq3ded with bots", "q3s", 22, kIoq3Status, 3, "oa_dm1"},
        {"doom 3", "dm3s", 15, kDoom3, 2, "game/mp/d3dm1"},
        {"quake 4", "q4s", 23, kQuake4, 2, "mp/q4dm1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view reply = c.reply;
        const QstatView q = ask(QString::fromLatin1(c.type), [&](const QByteArray&) { return bytes(reply); });
        expectAgreement(q, c.kind, reply);
        const ReplyFacts facts = parseReply(c.kind, bytes(reply));
        EXPECT_EQ(q.players, c.players);
        EXPECT_EQ(facts.players, c.players);
        EXPECT_EQ(q.map, QString::fromLatin1(c.map));
        EXPECT_EQ(facts.map, QString::fromLatin1(c.map));
    }
}

}  // namespace
