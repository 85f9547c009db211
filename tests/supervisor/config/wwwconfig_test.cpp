// wwwconfig.cfg loading, saved command lines and the RUN line rewrite, on a temporary folder.
#include "supervisor/config/wwwconfig.h"

#include <functional>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/text/byte_text.h"
#include "common/text/text_files.h"
#include "platform/fake/fakes.h"

namespace {

const QString kCreatedLine = QStringLiteral("line RUN not found in wwwconfig.cfg - created line");
const QString kPortRange = QStringLiteral("PORT value not in range (1-65535)");

/// Every value of the settings in one text, so a comparison shows stray changes too.
std::string describe(const RemoteAccess& a)
{
    std::ostringstream out;
    out << "port=" << a.port << " ip=[" << a.ip.toStdString() << "] realm=[" << a.realm.toStdString()
        << "] tray=[" << a.trayText.toStdString() << "] prerun=[" << a.preRun.toStdString() << "] banned=["
        << a.bannedInput.toStdString() << "] grace=" << a.stopGrace << " consolelog=" << a.consoleLogMB
        << " mailsecurity=" << mailSecurityName(a.mailSecurity).toStdString();
    for (const WebUser& u : a.users)
        out << " user{" << u.name.toStdString() << "|" << u.password.toStdString() << "|" << u.level << "|"
            << u.extra << "}";
    for (const EditFile& e : a.editFiles)
        out << " edit{" << e.name.toStdString() << "|" << e.fileSpec.toStdString() << "}";
    return out.str();
}

/// Lines in one text, so a failed comparison prints readably.
std::string joined(const QStringList& lines)
{
    return lines.join(QStringLiteral(" | ")).toStdString();
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QString pageKeywords(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("*TKHOST*"), QStringLiteral("example"));
    out.replace(QStringLiteral("*TKWEB*"), QStringLiteral("8081"));
    return out;
}

class WwwFixture : public ::testing::Test {
protected:
    WwwFixture() { config.setInstanceFolder(dir.path()); }

    QString path() const { return dir.path() + QStringLiteral("/wwwconfig.cfg"); }
    void writeConfig(const QStringList& lines) { ASSERT_TRUE(writeFile(path(), crlfLines(lines)).ok()); }
    std::string fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    QStringList fileLines() const { return readLines(path()).value_or(QStringList()); }

    QTemporaryDir dir;
    RecordingLog log;
    RecordingErrorReport errors;
    WwwConfig config{log, errors, [](const QString& t) { return pageKeywords(t); }};
};

using WwwLoad = WwwFixture;
using WwwSavedCommandLine = WwwFixture;
using WwwSave = WwwFixture;

}  // namespace

TEST_F(WwwLoad, ReadsEachKey)
{
    const struct {
        const char* name;
        QStringList lines;
        std::function<void(RemoteAccess&)> want;  // applied to the defaults
        QStringList logs;
        int errorReports;
    } cases[] = {
        {"seven characters count", {"PORT 80"}, [](RemoteAccess& a) { a.port = 80; }, {}, 0},
        {"six characters are a comment", {"PORT 8"}, [](RemoteAccess&) {}, {}, 0},
        {"apostrophe is a comment", {"'PORT 80"}, [](RemoteAccess&) {}, {}, 0},
        {"keys in any case", {"port 8080"}, [](RemoteAccess& a) { a.port = 8080; }, {}, 0},
        {"blanks around the line", {"   PORT   80  "}, [](RemoteAccess& a) { a.port = 80; }, {}, 0},
        {"port above range", {"PORT 99999"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        // Every port of the range, above the old 16-bit limit too.
        {"port 1", {"PORT  1"}, [](RemoteAccess& a) { a.port = 1; }, {}, 0},
        {"port 32767", {"PORT 32767"}, [](RemoteAccess& a) { a.port = 32767; }, {}, 0},
        {"port 32768", {"PORT 32768"}, [](RemoteAccess& a) { a.port = 32768; }, {}, 0},
        {"port 40001", {"PORT 40001"}, [](RemoteAccess& a) { a.port = 40001; }, {}, 0},
        {"port 65535", {"PORT 65535"}, [](RemoteAccess& a) { a.port = 65535; }, {}, 0},
        {"port 65536", {"PORT 65536"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port 65535.5 rounds out of range", {"PORT 65535.5"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port x", {"PORT  x"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port zero is short: a comment", {"PORT 0"}, [](RemoteAccess&) {}, {}, 0},
        {"port zero", {"PORT  0"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port below zero", {"PORT -80"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port not a number", {"PORT web"}, [](RemoteAccess&) {}, {kPortRange}, 0},
        {"port half to even down", {"PORT 80.5"}, [](RemoteAccess& a) { a.port = 80; }, {}, 0},
        {"port half to even up", {"PORT 81.5"}, [](RemoteAccess& a) { a.port = 82; }, {}, 0},
        {"bad port keeps the good one", {"PORT 80", "PORT 99999"}, [](RemoteAccess& a) { a.port = 80; },
         {kPortRange}, 0},
        {"last port wins", {"PORT 80", "PORT 8080"}, [](RemoteAccess& a) { a.port = 8080; }, {}, 0},
        {"port keyword replaced", {"PORT *TKWEB*"}, [](RemoteAccess& a) { a.port = 8081; }, {}, 0},
        {"realm keeps inner blanks", {"AUTH My  Remote"}, [](RemoteAccess& a) { a.realm = "My  Remote"; }, {}, 0},
        {"realm one word", {"AUTH DISABLE"}, [](RemoteAccess& a) { a.realm = "DISABLE"; }, {}, 0},
        {"ip first word only", {"IP 127.0.0.1 lan"}, [](RemoteAccess& a) { a.ip = "127.0.0.1"; }, {}, 0},
        {"tray blank always added", {"SYSTRAY *TKHOST*"}, [](RemoteAccess& a) { a.trayText = "example "; }, {}, 0},
        {"tray rest not replaced", {"SYSTRAY *TKHOST* on *TKHOST*"},
         [](RemoteAccess& a) { a.trayText = "example on *TKHOST*"; }, {}, 0},
        {"prerun one word", {"PRERUN *TKHOST*.sh"}, [](RemoteAccess& a) { a.preRun = "example.sh"; }, {}, 0},
        {"prerun rest not replaced", {"PRERUN *TKHOST* -x *TKHOST*"},
         [](RemoteAccess& a) { a.preRun = "example -x *TKHOST*"; }, {}, 0},
        {"banned input path", {"BANNEDINPUT lists/banned words.txt"},
         [](RemoteAccess& a) { a.bannedInput = "lists/banned words.txt"; }, {}, 0},
        {"user with level", {"USER admin secret 2047"},
         [](RemoteAccess& a) { a.users = {{"admin", "secret", 2047, 0}}; }, {}, 0},
        {"user without level", {"USER guest pw"}, [](RemoteAccess& a) { a.users = {{"guest", "pw", 0, 0}}; }, {}, 0},
        {"user level rounded, extra read", {"USER ops pw 2.5 7"},
         [](RemoteAccess& a) { a.users = {{"ops", "pw", 2, 7}}; }, {}, 0},
        {"words after a user are a new key", {"USER a b 1 0 PORT 81"},
         [](RemoteAccess& a) {
             a.users = {{"a", "b", 1, 0}};
             a.port = 81;
         },
         {}, 0},
        {"user name alone adds nobody", {"USER lonely"}, [](RemoteAccess&) {}, {}, 0},
        {"level beyond 16 bits reported", {"USER big pw 99999"},
         [](RemoteAccess& a) { a.users = {{"big", "pw", 0, 0}}; }, {}, 1},
        {"edit file", {"EDITFILE motd game/motd.txt?MOTD"},
         [](RemoteAccess& a) { a.editFiles = {{"motd", "game/motd.txt?MOTD"}}; }, {}, 0},
        {"edit file path with blanks", {"EDITFILE cfg server one.cfg"},
         [](RemoteAccess& a) { a.editFiles = {{"cfg", "server one.cfg"}}; }, {}, 0},
        {"run lines are not settings", {"RUN zelt -port 27015", "RUN-2 zelt -port 27016"}, [](RemoteAccess&) {},
         {}, 0},
        {"unknown keys ignored", {"COLOUR blue", "PORTS 80"}, [](RemoteAccess&) {}, {}, 0},
        {"stop grace", {"STOPGRACE 30"}, [](RemoteAccess& a) { a.stopGrace = 30; }, {}, 0},
        {"stop grace zero kills at once", {"STOPGRACE  0"}, [](RemoteAccess& a) { a.stopGrace = 0; }, {}, 0},
        {"stop grace out of range, one warning a reading", {"STOPGRACE 9999", "STOPGRACE -1"}, [](RemoteAccess&) {},
         {"STOPGRACE value not in range (0-3600)"}, 0},
        {"console bound", {"CONSOLELOG 64"}, [](RemoteAccess& a) { a.consoleLogMB = 64; }, {}, 0},
        {"console bound off", {"CONSOLELOG  0"}, [](RemoteAccess& a) { a.consoleLogMB = 0; }, {}, 0},
        {"console bound not a number", {"CONSOLELOG big"}, [](RemoteAccess&) {},
         {"CONSOLELOG value not in range (0-65536)"}, 0},
        {"mail security", {"MAILSECURITY starttls-required"},
         [](RemoteAccess& a) { a.mailSecurity = MailSecurity::StartTlsRequired; }, {}, 0},
        {"mail security in any case", {"MAILSECURITY TLS"}, [](RemoteAccess& a) { a.mailSecurity = MailSecurity::Tls; }, {}, 0},
        {"mail security off", {"MAILSECURITY none"}, [](RemoteAccess& a) { a.mailSecurity = MailSecurity::None; }, {}, 0},
        {"mail security unknown keeps the default", {"MAILSECURITY ssl"}, [](RemoteAccess&) {},
         {"MAILSECURITY value not one of none, starttls, starttls-required, tls"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.lines);
        log.entries.clear();
        errors.reports.clear();
        RemoteAccess got;
        // A reader of its own: a warning the last case left would be taken as a repeat.
        WwwConfig fresh{log, errors, [](const QString& t) { return pageKeywords(t); }};
        fresh.setInstanceFolder(dir.path());
        fresh.load(got);
        RemoteAccess want;
        c.want(want);
        EXPECT_EQ(describe(got), describe(want));
        EXPECT_EQ(joined(log.entries), joined(c.logs));
        EXPECT_EQ(errors.reports.size(), static_cast<size_t>(c.errorReports));
    }
}

TEST_F(WwwLoad, ABadValueIsWrittenOnceAcrossReloadsAndCountedWhenMended)
{
    RemoteAccess got;
    writeConfig({"PORT 99999", "STOPGRACE  9999"});
    const QString grace = QStringLiteral("STOPGRACE value not in range (0-3600)");
    for (int i = 0; i < 3; ++i)
        config.load(got);
    EXPECT_EQ(joined(log.entries), joined({kPortRange, grace}));

    // The grace is mended: only its warning closes, the port's keeps counting.
    writeConfig({"PORT 99999"});
    config.load(got);
    EXPECT_EQ(joined(log.entries), joined({kPortRange, grace, QStringLiteral("Cleared after 3 times: ") + grace}));
    writeConfig({"PORT 8080"});
    config.load(got);
    EXPECT_EQ(got.port, 8080);
    EXPECT_EQ(log.entries.last(), QStringLiteral("Cleared after 4 times: ") + kPortRange);

    // Broken again later: written again.
    writeConfig({"PORT 99999"});
    config.load(got);
    EXPECT_EQ(log.entries.last(), kPortRange);
    EXPECT_EQ(log.entries.size(), 5);
}

TEST_F(WwwLoad, ReloadKeepsSomeValuesAndRebuildsTables)
{
    writeConfig({"PORT 80", "IP 10.0.0.2", "AUTH Game Admin", "SYSTRAY Game up", "PRERUN prep.sh",
                 "BANNEDINPUT banned.txt", "USER admin secret 2047", "USER guest pw 1", "EDITFILE motd motd.txt",
                 "STOPGRACE 9", "CONSOLELOG 2", "MAILSECURITY tls"});
    RemoteAccess access;
    config.load(access);
    ASSERT_EQ(access.users.size(), 2u);

    // guest removed, a name-only line added: only admin may log in after the reload.
    writeConfig({"USER admin secret 2047", "USER dangling"});
    config.load(access);
    RemoteAccess want;
    want.trayText = "Game up";
    want.preRun = "prep.sh";
    want.bannedInput = "banned.txt";
    want.users = {{"admin", "secret", 2047, 0}};
    EXPECT_EQ(describe(access), describe(want));

    ASSERT_TRUE(QFile::remove(path()));
    config.load(access);
    want.users.clear();
    EXPECT_EQ(describe(access), describe(want));
}

TEST_F(WwwLoad, TablesHoldAtMost101Entries)
{
    QStringList lines;
    for (int i = 0; i < 102; ++i)
        lines << QStringLiteral("USER user%1 pw%1 1").arg(i) << QStringLiteral("EDITFILE edit%1 file%1.txt").arg(i);
    lines << "PORT 80";
    writeConfig(lines);
    RemoteAccess access;
    config.load(access);

    ASSERT_EQ(access.users.size(), 101u);
    EXPECT_EQ(access.users.back().name.toStdString(), "user100");
    EXPECT_EQ(access.users.back().password.toStdString(), "pw100");
    ASSERT_EQ(access.editFiles.size(), 101u);
    EXPECT_EQ(access.editFiles.back().name.toStdString(), "edit100");
    EXPECT_EQ(errors.reports, (QStringList{"Cannot read wwwconfig.cfg: more than 101 USER lines (the rest were skipped)",
                                           "Cannot read wwwconfig.cfg: more than 101 EDITFILE lines (the rest were skipped)"}));
    EXPECT_EQ(access.port, 80);  // loading goes on after the dropped entries
}

TEST_F(WwwLoad, MissingFileTurnsTheServerOffSilently)
{
    RemoteAccess access;
    access.port = 80;
    access.ip = "10.0.0.2";
    access.realm = "Old";
    access.trayText = "kept";
    access.users = {{"admin", "secret", 2047, 0}};
    access.editFiles = {{"motd", "motd.txt"}};
    config.load(access);

    RemoteAccess want;
    want.trayText = "kept";
    EXPECT_EQ(describe(access), describe(want));
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(WwwLoad, FindsTheFileInAnyCase)
{
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/WWWConfig.CFG"), "PORT 8080\r\nRUN zelt\r\n").ok());
    RemoteAccess access;
    config.load(access);
    EXPECT_EQ(access.port, 8080);
    EXPECT_EQ(config.savedCommandLine(QString()).toStdString(), "zelt");

    config.saveCommandLine("zelt -port 1");
    EXPECT_EQ(joined(QDir(dir.path()).entryList(QDir::Files)), "WWWConfig.CFG");
    EXPECT_EQ(config.savedCommandLine(QString()).toStdString(), "zelt -port 1");
}

TEST_F(WwwSavedCommandLine, FindsTheLineOfItsKey)
{
    const struct {
        const char* name;
        QStringList lines;
        const char* option;
        const char* want;
    } cases[] = {
        {"last line wins", {"RUN a.exe", "RUN b.exe"}, "", "b.exe"},
        {"bar anywhere", {"RUN zelt -x a|b"}, "", "Don't Bother"},
        {"bar in a named line", {"RUN-1 zelt | tee"}, "-1", "Don't Bother"},
        {"named line", {"RUN-1 c:\\s\\zelt -port 27016"}, "-1", "c:\\s\\zelt -port 27016"},
        {"named line not the saved one", {"RUN-1 c:\\s\\zelt -port 27016"}, "", ""},
        {"saved line not a named one", {"RUN b.exe", "RUN-2 other"}, "", "b.exe"},
        {"key in any case", {"run-a zelt"}, "-A", "zelt"},
        {"blanks trimmed", {"RUN    zelt -x   "}, "", "zelt -x"},
        {"page keywords replaced", {"RUN *TKHOST*/zelt"}, "", "example/zelt"},
        {"comments skipped", {"'RUN zelt -a", "RUN ab"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.lines);
        EXPECT_EQ(config.savedCommandLine(c.option).toStdString(), c.want);
    }
}

TEST_F(WwwSavedCommandLine, MissingFileGivesEmptyText)
{
    EXPECT_TRUE(config.savedCommandLine(QString()).isEmpty());
    EXPECT_TRUE(config.savedCommandLine("-1").isEmpty());
}

TEST_F(WwwSave, CreatesAPrivateFileHoldingTheRunLine)
{
    config.saveCommandLine("zelt -port 27015");
    EXPECT_EQ(fileBytes(), "RUN zelt -port 27015\r\n");
    EXPECT_EQ(joined(log.entries), kCreatedLine.toStdString());
    EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(WwwSave, ReplacesEveryRunLineAndKeepsTheMode)
{
    writeConfig({"PORT 80", "RUN a.exe", "'RUN old", "RUN-2 named", "run b.exe", "USER admin secret 2047"});
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    config.saveCommandLine("zelt -port 27015");
    EXPECT_EQ(fileBytes(), crlfLines({"PORT 80", "RUN zelt -port 27015", "'RUN old", "RUN-2 named",
                                      "RUN zelt -port 27015", "USER admin secret 2047"})
                               .toStdString());
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(modeOf(path()), 0640u);
}

TEST_F(WwwSave, LineBreaksCannotSplitTheRunLine)
{
    writeConfig({"PORT 80", "RUN a.exe"});
    config.saveCommandLine("zelt\r\n-port 1\nPORT 9");
    EXPECT_EQ(joined(fileLines()), "PORT 80 | RUN zelt -port 1 PORT 9");
}

// Every RUN line is replaced wherever it stands: saving again and again never grows the file
// (the command-line box saves at every keystroke).
TEST_F(WwwSave, RunLineFarDownIsReplacedAtEverySave)
{
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << (i == 120 ? QStringLiteral("RUN old.exe") : QStringLiteral("'line %1").arg(i));
    writeConfig(lines);

    for (const char* typed : {"n", "ne", "new.exe"}) {
        SCOPED_TRACE(typed);
        config.saveCommandLine(QString::fromLatin1(typed));
        QStringList want = lines;
        want[119] = QStringLiteral("RUN ") + QString::fromLatin1(typed);
        EXPECT_EQ(fileBytes(), crlfLines(want).toStdString());
    }
    EXPECT_EQ(fileLines().size(), 150);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(config.savedCommandLine(QString()).toStdString(), "new.exe");
}

// 8-bit passwords that are no UTF-8, in the file and in the saved command line, keep their bytes.
TEST_F(WwwSave, EightBitBytesSurviveTheAutosave)
{
    const QByteArray file = "PORT 80\r\nUSER admin p\xE4ss\xFF 2047\r\nSMTPPASS \xA7\xE9\r\nRUN zelt +rcon_password \xE9t\xE9\r\n";
    ASSERT_TRUE(writeFile(path(), file).ok());
    RemoteAccess access;
    config.load(access);
    ASSERT_EQ(access.users.size(), 1u);
    EXPECT_EQ(bytesFromText(access.users[0].password), QByteArray("p\xE4ss\xFF"));

    const QString saved = config.savedCommandLine(QString());
    EXPECT_EQ(bytesFromText(saved), QByteArray("zelt +rcon_password \xE9t\xE9"));
    config.saveCommandLine(saved + QStringLiteral(" -port 1"));
    QByteArray want = file;
    want.replace("\xE9t\xE9\r\n", "\xE9t\xE9 -port 1\r\n");
    EXPECT_EQ(QByteArray::fromStdString(fileBytes()), want);
}

TEST_F(WwwSave, LinkOfOurOwnIsKeptAndItsTargetSaved)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/shared.cfg");
    ASSERT_TRUE(writeFile(target, "PORT 80\r\nRUN old\r\n").ok());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path()).constData()), 0);

    config.saveCommandLine("zelt");

    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "PORT 80\r\nRUN zelt\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(WwwSave, UnwritableTargetIsLogged)
{
    // A folder in the file's place, then an instance folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("wwwconfig.cfg"));
    config.saveCommandLine("zelt");
    EXPECT_EQ(joined(log.entries), dir.path().toStdString() + "/wwwconfig.cfg left alone: a folder | Error writing to file: "
                                       + dir.path().toStdString() + "/wwwconfig.cfg");
    EXPECT_TRUE(QFileInfo(path()).isDir());

    log.entries.clear();
    const QString gone = dir.path() + QStringLiteral("/gone");
    config.setInstanceFolder(gone);
    config.saveCommandLine("zelt");
    EXPECT_EQ(joined(log.entries), "Error writing to file: " + gone.toStdString() + "/wwwconfig.cfg");
}

TEST_F(WwwLoad, CarriageReturnsAloneEndLines)
{
    ASSERT_TRUE(writeFile(path(), "PORT 80\rUSER admin secret 2047\rRUN zelt -port 1\r").ok());
    RemoteAccess access;
    config.load(access);
    EXPECT_EQ(access.port, 80);
    ASSERT_EQ(access.users.size(), 1u);
    EXPECT_EQ(access.users[0].name, QStringLiteral("admin"));
    EXPECT_EQ(config.savedCommandLine(QString()), QStringLiteral("zelt -port 1"));
}

// A flood of entries is reported once per load, and a line of megabytes splits in linear time.
// The bound only tells linear from quadratic (about 0.1 s against 20 s for the 4 MB line): it
// must hold on a loaded machine and in the sanitizer build too.
TEST_F(WwwLoad, FloodsLoadQuicklyWithOneReport)
{
    QByteArray users;
    for (int i = 0; i < 10000; ++i)
        users += "USER u" + QByteArray::number(i) + " pw 1\r\n";
    QByteArray longLine = "USER";
    while (longLine.size() < 4 * 1024 * 1024)
        longLine += " u pw 1 0 USER";
    const struct { const char* name; QByteArray bytes; } cases[] = {{"10,000 USER lines", users}, {"one 4 MB line", longLine}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(), c.bytes).ok());
        errors.reports.clear();
        RemoteAccess access;
        QElapsedTimer timer;
        timer.start();
        config.load(access);
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(access.users.size(), static_cast<size_t>(RemoteAccess::kSlots));
        ASSERT_EQ(errors.reports.size(), 1u);
    }
}
