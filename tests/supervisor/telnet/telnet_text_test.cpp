// Received bytes, the receive buffer's bounds, and the shell lines sent to a Linux host.
#include <gtest/gtest.h>

#include "supervisor/telnet/telnet_bytes.h"
#include "supervisor/telnet/telnet_commands.h"
#include "tests/qt_printers.h"

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

}  // namespace

TEST(TelnetBytes, AnswersOptionsAndKeepsThePrintableText)
{
    const struct {
        const char* name;
        QByteArray in;
        QByteArray text;
        QByteArray answers;
    } cases[] = {
        {"DO suppress-go-ahead is refused", bytes({255, 253, 3}), "", bytes({255, 252, 3})},
        {"DO terminal-type is agreed", bytes({255, 253, 24}), "", bytes({255, 251, 24})},
        {"WILL echo is agreed", bytes({255, 251, 1}), "", bytes({255, 253, 1})},
        {"WILL status is refused", bytes({255, 251, 5}), "", bytes({255, 254, 5})},
        {"DO binary is refused", bytes({255, 253, 0}), "", bytes({255, 252, 0})},
        {"WONT and DONT get no answer", bytes({255, 252, 1, 255, 254, 24}), "", ""},
        {"SB terminal-type SEND gets dumb", bytes({255, 250, 24, 1, 255, 240}), "",
         bytes({255, 250, 24, 0, 'd', 'u', 'm', 'b', 255, 240})},
        {"SB of another option is skipped", QByteArray("a") + bytes({255, 250, 31, 1}) + "b", "ab", ""},
        {"IAC IAC is a data byte 255", QByteArray("x") + bytes({255, 255}) + "y", QByteArray("x\xffy"), ""},
        {"other commands say nothing", bytes({255, 241, 255, 249}) + "ok", "ok", ""},
        {"NUL after text removes it", QByteArray("ab\0c", 4), "ac", ""},
        {"NUL after CR keeps the CR", QByteArray("a\r\0b", 4), "a\rb", ""},
        {"NUL at the start removes nothing", QByteArray("\0a", 2), "a", ""},
        {"BEL gives no text", "a\ab", "ab", ""},
        {"byte 1 shows as ^A", "a\x01", "a^A", ""},
        {"ESC shows as ^[", "\x1b[0m", "^[[0m", ""},
        {"TAB, LF, CR and 8-bit text stay", "a\tb\r\n\xe9", "a\tb\r\n\xe9", ""},
        {"text between requests", QByteArray("log") + bytes({255, 253, 24}) + "in: ", "login: ", bytes({255, 251, 24})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TelnetInput in = readTelnetInput(c.in);
        EXPECT_EQ(in.text, c.text);
        EXPECT_EQ(in.answers, c.answers);
        EXPECT_EQ(in.consumed, c.in.size());
    }
}

TEST(TelnetBytes, ACommandCutOffAtTheEndWaitsForTheNextPiece)
{
    const QByteArray whole = QByteArray("ok") + bytes({255, 250, 24, 1, 255, 240, 255, 253, 3, 255, 255});
    // Cut at every point, the pieces read as the whole does.
    const TelnetInput once = readTelnetInput(whole);
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const TelnetInput first = readTelnetInput(QByteArrayView(whole).first(cut));
        EXPECT_GE(first.consumed, cut - 3);
        const TelnetInput second = readTelnetInput(whole.mid(first.consumed));
        EXPECT_EQ(first.text + second.text, once.text);
        EXPECT_EQ(first.answers + second.answers, once.answers);
    }
}

TEST(TelnetBytes, ReceiveBufferKeepsItsLastFiveThousandWhenItWouldPassThirtyThousand)
{
    QByteArray buffer(29000, 'a');
    appendReceived(buffer, QByteArray(1000, 'b'));
    EXPECT_EQ(buffer.size(), 30000);
    appendReceived(buffer, "c");
    EXPECT_EQ(buffer.size(), 5001);
    EXPECT_TRUE(buffer.startsWith(QByteArray(1000, 'b').right(1000).prepend(QByteArray(4000, 'a'))));
    EXPECT_TRUE(buffer.endsWith("bc"));
    appendReceived(buffer, QByteArray(40000, 'd'));
    EXPECT_EQ(buffer.size(), 30000);
}

TEST(TelnetCommands, StartLinesRunTheProgramInItsFolderOrTheHomeFolder)
{
    const struct {
        const char* command;
        const char* cd;
        const char* start;
    } cases[] = {
        {"/home/game/srv/start.sh +map de_dust", "cd /home/game/srv/", "./start.sh +map de_dust > /dev/null&"},
        {"/srv/run", "cd /srv/", "./run > /dev/null&"},
        {"./start.sh -x", "cd ./", "./start.sh -x > /dev/null&"},
        {"srcds_run -game cstrike", "", "cd; ./srcds_run -game cstrike > /dev/null&"},
        {"bin/server", "", "cd; ./bin/server > /dev/null&"},
        {"'/home/my srv/start.sh' +name \"A B\"", "cd '/home/my srv/'", "./start.sh +name 'A B' > /dev/null&"},
        // Values reach the shell as words: nothing in them runs.
        {"/srv/start.sh +map 'x;reboot' $(id) `id` a|b c>d", "cd /srv/",
         "./start.sh +map 'x;reboot' '$(id)' '`id`' 'a|b' 'c>d' > /dev/null&"},
        {"/srv/start.sh it's", nullptr, nullptr},
        {"/srv/", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::optional<RemoteStart> start = remoteStart(QString::fromLatin1(c.command));
        ASSERT_EQ(start.has_value(), c.start != nullptr);
        if (!start)
            continue;
        EXPECT_EQ(start->cdLine, QLatin1String(c.cd));
        EXPECT_EQ(start->startLine, QLatin1String(c.start));
    }
}

TEST(TelnetCommands, CheckAndKillAnswerWithMarkersTheirEchoCannotHold)
{
    const QString check = checkLine(QStringLiteral("4242"));
    const QString kill = killLine(QStringLiteral("4242"));
    EXPECT_EQ(check, QStringLiteral("kill -0 4242 2>/dev/null && echo TK-ALIVE-\"\"4242 || echo TK-GONE-\"\"4242"));
    EXPECT_EQ(kill, QStringLiteral("kill 4242 2>/dev/null && echo TK-KILLED-\"\"4242 || echo TK-GONE-\"\"4242"));
    for (const char* word : {"ALIVE", "GONE", "KILLED"}) {
        EXPECT_FALSE(check.toLatin1().contains(answerMarker(word, QStringLiteral("4242")))) << word;
        EXPECT_FALSE(kill.toLatin1().contains(answerMarker(word, QStringLiteral("4242")))) << word;
    }
    // No prompt character in the echo of either line.
    EXPECT_FALSE(check.contains(u'$'));
    EXPECT_FALSE(kill.contains(u'$'));
}

TEST(TelnetCommands, PromptsCountOnlyAtTheEnd)
{
    const struct {
        QByteArray text;
        const char* prompt;
        bool want;
    } cases[] = {
        {"linuxhost login: ", "ogin:", true},
        {"Last login: Thu Dec 24 from localhost\r\n", "ogin:", false},
        {"Password:", "assword:", true},
        {"motd costs $5\r\nuser@host:~$ ", "$", true},
        {"motd costs $5\r\n", "$", false},
        {"user@host:~$ \t ", "$", true},
        {"", "$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(endsWithPrompt(c.text, c.prompt), c.want);
    }
}

TEST(TelnetCommands, JobPidIsTheDigitsOfAWholeJobLine)
{
    const struct {
        QByteArray text;
        const char* pid;
    } cases[] = {
        {"./start.sh +map de_dust > /dev/null&\r\n[1] 4242\r\nuser@host:~$ ", "4242"},
        {"[12] 77\n", "77"},
        {"[1] 42", ""},  // the rest of the line is still on its way
        {"[2]   Terminated   ./old\r\n[1] 4243\r\n", "4243"},
        {"[1] 4242; reboot\r\n", ""},
        {"[1] 12345678901\r\n", ""},
        {"no job here\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(jobPid(c.text), QLatin1String(c.pid));
    }
}
