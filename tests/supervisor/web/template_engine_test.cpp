// The template engine as pure functions: condition tags, page keywords, URL decoding, edit files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/settings/settings_record.h"
#include "platform/fake/fakes.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/web/condition_tags.h"
#include "supervisor/web/form_fields.h"
#include "supervisor/web/page_files.h"
#include "supervisor/web/page_keywords.h"
#include "tests/qt_printers.h"

namespace {

struct ListLog : LogSink {
    void append(const QString& entry) override { lines << entry; }
    QStringList lines;
};

void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

}  // namespace

TEST(ConditionTags, ConditionsAsATable)
{
    ConditionFacts running;
    running.level = 2047;
    running.userName = QStringLiteral("admin");
    running.userIp = QStringLiteral("10.0.0.5");
    running.resolve = [](const QString& host) {
        return host == QLatin1String("OFFICE.LAN") ? QStringLiteral("10.0.0.5") : QStringLiteral("255.255.255.255");
    };
    running.rotationFileExists = true;
    running.serverRunning = true;
    running.launchLine = QStringLiteral("/srv/game/zelt -console");
    running.replyCount = 3;
    running.unansweredQueries = 1;
    running.selectedPage = QStringLiteral("admin");
    ConditionFacts guest = running;
    guest.level = 1;
    guest.rotationFileExists = false;
    ConditionFacts stopped = running;
    stopped.serverRunning = false;
    stopped.replyCount = 0;

    const struct {
        const char* text;
        const ConditionFacts* facts;
        const char* want;
    } cases[] = {
        {"a<TKSECFL16>B</TK>c", &running, "aBc"},
        {"a<TKSECFL16>B</TK>c", &guest, "ac"},
        {"a<TK-R-SECFL16>B</TK>c", &running, "ac"},
        {"a<TK-R-SECFL16>B</TK>c", &guest, "aBc"},
        {"a<tksecfl1>B</tk>c", &guest, "aBc"},
        {"a<TK SECFL1>B</TK>c", &running, "ac"},
        {"<TKSERVERRUNNING>A<TKROTATE>B</TK>C</TK>", &running, "ABC"},
        {"<TKSERVERRUNNING>A<TKROTATE>B</TK>C</TK>", &guest, "AC"},
        {"<TKSERVERRUNNING>A<TKROTATE>B</TK>C</TK>", &stopped, ""},
        {"<TKUSERNAME=ADMIN>yes</TK><TKUSERNAME=admin>,too</TK><TKUSERNAME=guest>no</TK>", &running, "yes,too"},
        {"<TKUSERIP=office.lan>in</TK><TKUSERIP=elsewhere>out</TK>", &running, "in"},
        {"<TKACCEPTINGCONNECTIONS>up</TK><TK-R-ACCEPTINGCONNECTIONS>down</TK>", &running, "up"},
        {"<TKACCEPTINGCONNECTIONS>up</TK><TK-R-ACCEPTINGCONNECTIONS>down</TK>", &stopped, "down"},
        {"<TKPAGE=ADMIN>p</TK><TKPAGE=other>q</TK>", &running, "p"},
        {"<TK_APP_ZELT>z</TK><TK_APP_zelt.exe>w</TK>", &running, "z"},
        {"<TKUPDATERUNNING>u</TK>", &running, ""},
        {"<TKNOSUCHTHING>x</TK>y", &running, "y"},
        // Unclosed blocks run to the end; a "<TK" with no ">" is plain text.
        {"a<TKSECFL16>b", &running, "ab"},
        {"a<TKSECFL16>b", &guest, "a"},
        {"a<TKSECFL16", &running, "a<TKSECFL16"},
        {"a<TK", &running, "a<TK"},
        {"a<TKSECFL16>", &running, "a"},
        {"a</TK>b", &running, "a</TK>b"},
        {"<TKSECFL16></TK>", &running, ""},
        {"<TKSECFL99999999999999999999>x</TK>", &running, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applyConditionTags(QString::fromLatin1(c.text), *c.facts), QString::fromLatin1(c.want));
    }

    ConditionFacts update = running;
    update.launchLine = QStringLiteral("/opt/steamcmd/steamcmd.sh +quit");
    EXPECT_EQ(applyConditionTags(QStringLiteral("<TKUPDATERUNNING>u</TK>"), update), QStringLiteral("u"));
    EXPECT_EQ(executableName(QStringLiteral("'/srv/my game/zelt' -x")), QStringLiteral("zelt"));
    EXPECT_EQ(executableName(QString()), QString());
}

TEST(ConditionTags, HiddenBlocksAskNoHost)
{
    ConditionFacts f;
    int lookups = 0;
    f.resolve = [&lookups](const QString&) { ++lookups; return QStringLiteral("1.2.3.4"); };
    applyConditionTags(QStringLiteral("<TKSECFL1><TKUSERIP=a>x</TK></TK><TKUSERIP=b>1</TK><TKUSERIP=b>2</TK>"), f);
    EXPECT_EQ(lookups, 1);  // none inside the hidden block, one for the two asks about b
}

struct KeywordFixture {
    QTemporaryDir folder;
    SettingsRecord settings;
    ListLog log;
    KeywordFacts facts;
    KeywordFixture()
    {
        settings.startMinimized = 1;
        settings.writeLogFile = 0;
        settings.priority = 5;
        settings.frozenCheckOff = 1;
        settings.restartMins = 120;
        settings.restartDelay = 3;
        settings.checkIntervalMs = 2500;
        settings.smtpServer = QStringLiteral("mail.lan:25");
        settings.emailAddress = QStringLiteral("ops@lan");
        facts.commandLine = QStringLiteral("/srv/game/zelt +map *TKMAP=de_dust* -maxplayers *TKMAXP=16* +rcon_password hush");
        facts.now = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 7));
        facts.instanceFolder = QStringLiteral("/home/op/tk/Public");
        facts.settings = &settings;
        facts.statusText = QStringLiteral("Dust <night>");
        facts.webPort = 8080;
        facts.webIp = QStringLiteral("127.0.0.1");
        facts.userName = QStringLiteral("admin");
        facts.userPassword = QStringLiteral("secret");
        facts.userIp = QStringLiteral("10.0.0.5");
        facts.rotationForm = [](int n) { return QStringLiteral("[box %1]").arg(n); };
        facts.fileValue = [](const QString& name) -> std::optional<QString> {
            if (name == QLatin1String("motd"))
                return QStringLiteral("Welcome <all>\r\n");
            return std::nullopt;
        };
    }
};

TEST(PageKeywordReplacement, EveryKeywordInMixedCase)
{
    KeywordFixture k;
    k.facts.html = true;
    k.facts.masked = [](const QString& line) { return QString(line).replace(QLatin1String("hush"), QLatin1String("****")); };
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"*TkFullCommand*", "/srv/game/zelt +map de_dust -maxplayers 16 +rcon_password ****"},
        {"*tkcommand*", "zelt +map de_dust -maxplayers 16 +rcon_password ****"},
        {"*TKTIME* *TkDate*", "09:05:07 03-07-2024"},
        {"*TKCONFIGNAME*", "Public"},
        {"[*TKCFGTKMIN*][*tkcfgsvrmin*][*TKCFGLOGFILE*][*TKCFGDISABLEEC*]", "[checked][][][checked]"},
        {"*TKCFGPLOW**TKCFGPNORMAL**TKCFGPHIGH**TKCFGPREALTIME**TKCFGPBELOWNORMAL*|*TKCFGPABOVENORMAL*", "|checked"},
        {"*TKCFGFORCERESTART* *TKCFGRESTARTDELAY* *TKCFGCHECKSERVER*", "value=\"120\" value=\"3\" value=\"2.5\""},
        {"*TKCFGSMTPSERVER* *TKCFGEMAILADDRESS*", "value=\"mail.lan:25\" value=\"ops@lan\""},
        {"*TKROTATEDROPBOX*|*TkRotateDropBoxShort*|*TKROTATEDROPBOXFRIENDLY*", "[box 6]|[box 7]|[box 8]"},
        {"*TKVERSION* *friendlytkcommand*", "V0.95b Dust &lt;night&gt;"},
        {"*TKPORT* *TKIP* *TKUSERNAME* *TKUSERPASS* *TKUSERIP*", "8080 127.0.0.1 admin secret 10.0.0.5"},
        {"<textarea>*TKFEV-motd*</textarea>", "<textarea>Welcome &lt;all&gt;\r\n</textarea>"},
        {"*TKFEV-MOTD* *TKFEV-nothing*", "*TKFEV-MOTD* *TKFEV-nothing*"},
        {"*TKCEV-MAP* *tkcev-maxp* [*TKCEV-GONE*]", "de_dust 16 []"},
        {"*TKVMAP* *TKVAXP*", "de_dust 16"},
        {"*TKUNKNOWN* 5*3*TKPORT*", "*TKUNKNOWN* 5*38080"},
        {"**TKPORT**", "*8080*"},
        {"*TKPORT", "*TKPORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        replacePageKeywords(text, k.facts);
        EXPECT_EQ(text, QString::fromLatin1(c.want));
    }
}

TEST(PageKeywordReplacement, ValuesAreNotSearchedAgainAndCommandLinesStayRaw)
{
    KeywordFixture k;
    k.facts.statusText = QStringLiteral("*TKUSERPASS*");
    QString text = QStringLiteral("*FRIENDLYTKCOMMAND*<x>");
    replacePageKeywords(text, k.facts);
    EXPECT_EQ(text, QStringLiteral("*TKUSERPASS*<x>"));

    // Outside a page nothing is escaped or masked, and the rotation form is never built.
    int boxes = 0;
    k.facts.rotationForm = [&boxes](int) { ++boxes; return QString(); };
    QString line = QStringLiteral("zelt -port *TKPORT* -name *TKCONFIGNAME* *TKFULLCOMMAND*");
    replacePageKeywords(line, k.facts);
    EXPECT_EQ(line, QStringLiteral("zelt -port 8080 -name Public /srv/game/zelt +map de_dust -maxplayers 16 +rcon_password hush"));
    EXPECT_EQ(boxes, 0);
}

TEST(RotationFileForm, TheRotationExampleWithEachVariant)
{
    QTemporaryDir dir;
    write(dir.path() + QStringLiteral("/wwwrotate.dat"), "<Dust>zelt -map de_dust\r\n\r\n/srv/game/zelt -map de_aztec\r\n");
    ListLog log;
    const QString head = QStringLiteral("<FORM ACTION=\"/rotate\" METHOD=\"get\" ENCTYPE=\"application/x-www-form-urlencoded\" "
                                        "accept-charset=\"utf-8\">\r\n<SELECT NAME=\"ROTATECMD\"><OPTION VALUE=\"-1\">now &amp; then\r\n");
    const QString tail = QStringLiteral("</SELECT><input type=\"submit\" value=\"Run\"></form>");
    const struct {
        int optionStyle;
        const char* options;
    } cases[] = {
        {6, "<OPTION VALUE=\"0\">zelt -map de_dust\r\n<OPTION VALUE=\"1\">/srv/game/zelt -map de_aztec\r\n"},
        {7, "<OPTION VALUE=\"0\">zelt -map de_dust\r\n<OPTION VALUE=\"1\">zelt -map de_aztec\r\n"},
        {8, "<OPTION VALUE=\"0\">Dust\r\n<OPTION VALUE=\"1\">/srv/game/zelt -map de_aztec\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionStyle);
        EXPECT_EQ(rotationFileForm(dir.path(), QStringLiteral("wwwrotate.dat"), c.optionStyle, QStringLiteral("now & then"), log),
                  head + QString::fromLatin1(c.options) + tail);
    }
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(rotationFileForm(dir.path(), QStringLiteral("other.dat"), 6, QString(), log),
              QStringLiteral("<!-- Rotation File ") + dir.path() + QStringLiteral("/other.dat Not found! -->"));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Rotation File ") + dir.path() + QStringLiteral("/other.dat Not found!")});
}

TEST(EditFiles, VariableValueAndSaveEditFile)
{
    const struct {
        const char* variable;
        const char* line;
        const char* want;
    } finds[] = {
        {"HOSTNAME", "hostname \"My Server\" // the name", "My Server"},
        {"HOSTNAME", "HOSTNAME=\"My Server\"", "My Server"},
        {"MAXPLAYERS", "maxplayers 16", "16"},
        {"MAXPLAYERS", "maxplayers   =  16  \r\nnext 1", "16"},
        {"MAXPLAYERS", "maxplayers16", ""},
        {"MAXPLAYERS", "sv_maxplayers 16", ""},
        {"HOSTNAME", "hostname \"unclosed", "unclosed"},
    };
    for (const auto& c : finds) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(variableValue(QLatin1String(c.variable), QString::fromLatin1(c.line)), QString::fromLatin1(c.want));
    }

    QTemporaryDir dir;
    const QString cfg = dir.path() + QStringLiteral("/server.cfg");
    write(cfg, "// my server\nhostname \"Old\" // shown in the list\nmaxplayers 16  \n");
    ASSERT_EQ(::chmod(QFile::encodeName(cfg).constData(), 0640), 0);
    RemoteAccess access;
    access.editFiles = {{QStringLiteral("svname"), QStringLiteral("server.cfg?hostname")},
                        {QStringLiteral("players"), cfg + QStringLiteral("?MaxPlayers")},
                        {QStringLiteral("motd"), QStringLiteral("motd-*TKCEV-MAP*.txt")}};
    ListLog log;
    const QString line = QStringLiteral("zelt *TKMAP=dust*");
    EXPECT_EQ(editFileText(access.editFiles[0], line, dir.path(), log), QStringLiteral("Old"));
    EXPECT_EQ(editFileText(access.editFiles[1], line, dir.path(), log), QStringLiteral("16"));

    EXPECT_TRUE(saveEditFile(access, QStringLiteral("*TKFE-SVNAME*"), QStringLiteral("New Name\r\nUSER x"), line, dir.path(), log));
    EXPECT_TRUE(saveEditFile(access, QStringLiteral("*TKFE-players"), QStringLiteral("24"), line, dir.path(), log));
    EXPECT_EQ(read(cfg), "// my server\r\nhostname \"New Name\" // shown in the list\r\nmaxplayers 24  \r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cfg).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A whole file, its name from a keyword of the command line; the read gives it back.
    EXPECT_EQ(editFileText(access.editFiles[2], line, dir.path(), log), QStringLiteral("Unable to open file"));
    EXPECT_EQ(log.lines.last(), QStringLiteral("Unable to open ") + dir.path() + QStringLiteral("/motd-dust.txt"));
    EXPECT_TRUE(saveEditFile(access, QStringLiteral("*TKFE-motd*"), QStringLiteral("Hello\r\nall"), line, dir.path(), log));
    EXPECT_EQ(read(dir.path() + QStringLiteral("/motd-dust.txt")), "Hello\r\nall\r\n");
    EXPECT_EQ(editFileText(access.editFiles[2], line, dir.path(), log), QStringLiteral("Hello\r\nall\r\n"));

    EXPECT_FALSE(saveEditFile(access, QStringLiteral("*TKFE-nobody*"), QStringLiteral("x"), line, dir.path(), log));
    // A variable of a file that is not there: nothing is created.
    access.editFiles[0].fileSpec = QStringLiteral("gone.cfg?hostname");
    EXPECT_FALSE(saveEditFile(access, QStringLiteral("*TKFE-svname*"), QStringLiteral("x"), line, dir.path(), log));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/gone.cfg")));
}

TEST(UrlDecode, AsATable)
{
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"a%2Fb", "a/b"},   {"a%2fb", "a%2fb"}, {"%252F", "%2F"}, {"a+b", "a b"},     {"50%", "50%"},
        {"%2", "%2"},       {"%", "%"},         {"%41%30", "%41%30"}, {"%25", "%"}, {"%3D%26", "=&"},
        {"%C3%A9", "\xC3\xA9"}, {"%0D%0A", "\r\n"}, {"%%2F", "%/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(urlDecode(QString::fromLatin1(c.in)), QString::fromUtf8(c.want));
    }
}

TEST(FormFields, SplitDecodeAndTrim)
{
    const std::vector<FormField> fields = formFields(QStringLiteral("*tkmap*=de_dust&%2Atkfe-motd%2A=Hi%0D%0Aall%0D%0A&x=+a+&flag"));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].name, QStringLiteral("*TKMAP*"));
    EXPECT_EQ(fields[0].value, QStringLiteral("de_dust"));
    EXPECT_EQ(fields[1].name, QStringLiteral("*TKFE-MOTD*"));  // upper-cased before decoding
    EXPECT_EQ(fields[1].value, QStringLiteral("Hi\r\nall"));
    EXPECT_EQ(fields[2].value, QStringLiteral("a"));
    EXPECT_EQ(fields[3].name, QStringLiteral("null"));
}
