// The main page.
#include "supervisor/web/main_page.h"

#include <optional>

#include <QFileInfo>
#include <QStringList>

#include "common/settings/settings_record.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "platform/clock.h"
#include "supervisor/config/keywords.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/schedule/rotation_file.h"
#include "supervisor/web/http_connection.h"
#include "supervisor/web/page_files.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_pages.h"
#include "supervisor/web/web_users.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kIncludeToken = QStringLiteral("*TKINCLUDE=");

std::optional<QString> fileText(const QString& path)
{
    const std::optional<QStringList> lines = readLines(path);
    if (!lines)
        return std::nullopt;
    QString text;
    for (const QString& line : *lines)
        text += line + kCrLf;
    return text;
}

/// The first template that exists; the misses of each template looked for go to the engine's
/// template warnings, when `logMisses`.
std::optional<QString> pageTemplate(WebEngine& engine, const QString& selectedPage, bool logMisses = true)
{
    const QString here = engine.instanceFolder();
    const QString root = engine.programFolder();
    const auto lookUp = [&](const QString& name, const QString& lastMiss) -> std::optional<QString> {
        QStringList misses;
        std::optional<QString> text = fileText(findPageFile(here, name));
        if (!text) {
            misses << here + QLatin1Char('/') + name + QStringLiteral(" not found! Trying root folder");
            text = fileText(findPageFile(root, name));
            if (!text)
                misses << root + QLatin1Char('/') + name + lastMiss;
        }
        if (logMisses)
            engine.templateMisses().lookedUp(name, misses);
        return text;
    };
    if (!selectedPage.isEmpty()) {
        if (std::optional<QString> text = lookUp(QStringLiteral("template-") + selectedPage + QStringLiteral(".html"),
                                                 QStringLiteral(" not found!")))
            return text;
    }
    return lookUp(QStringLiteral("template.html"), QStringLiteral(" not found! Loading default html"));
}

QString includePath(const QString& name, const QString& instanceFolder)
{
    // A name of more than 3 characters that is not absolute is taken from the instance folder.
    if (name.size() > 3 && !name.startsWith(QLatin1Char('/')))
        return instanceFolder + QLatin1Char('/') + name;
    return name;
}

/// Replaces the include tokens of `text`; included text is searched too, down to the depth limit.
void expandIncludes(WebEngine& engine, QString& text, int depth, qsizetype& budget)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = text.indexOf(kIncludeToken, pos, Qt::CaseInsensitive);
        if (at < 0)
            return;
        const qsizetype close = text.indexOf(QLatin1Char('*'), at + 1);
        if (close < 0)
            return;  // no "*" after it: the token stays, and nothing further can close
        const QString name = text.mid(at + kIncludeToken.size(), close - at - kIncludeToken.size());
        if (depth >= kMaxIncludeDepth) {
            engine.append(QStringLiteral("Include depth limit reached: ") + name);
            pos = at + 2;
            continue;
        }
        const std::optional<QByteArray> bytes = readFileBytes(includePath(name, engine.instanceFolder()));
        std::optional<QString> included = bytes ? std::optional<QString>(textFromBytes(*bytes)) : std::nullopt;
        if (!included) {
            engine.append(QStringLiteral("Include file not found") + name);
            pos = at + 2;
            continue;
        }
        if (included->size() > budget) {
            engine.append(QStringLiteral("Include file too large for the page: ") + name);
            pos = at + 2;
            continue;
        }
        budget -= included->size();
        expandIncludes(engine, *included, depth + 1, budget);
        text.replace(at, close - at + 1, *included);
        pos = at + included->size();
    }
}

bool rotationFileExists(WebEngine& engine)
{
    return QFileInfo(findPageFile(engine.instanceFolder(), kDefaultRotationFile)).isFile();
}

QString quoted(const char* text)
{
    return QLatin1Char('"') + QLatin1String(text) + QLatin1Char('"');
}

QString input(const QString& attributes)
{
    return QStringLiteral("<INPUT TYPE=") + attributes;
}

QString checkBox(const char* name, bool on)
{
    return input(quoted("CHECKBOX") + QStringLiteral(" NAME=") + quoted(name) + QStringLiteral(" VALUE=") + quoted("1")
                 + (on ? QStringLiteral(" checked") : QStringLiteral(" ")));
}

QString textBox(const char* name, const char* size, const char* maxLength, const QString& value)
{
    return input(quoted("TEXT") + QStringLiteral(" NAME=") + quoted(name) + QStringLiteral(" SIZE=") + quoted(size)
                 + QStringLiteral(" MAXLENGTH=") + quoted(maxLength) + QStringLiteral(" VALUE=\"") + value.toHtmlEscaped()
                 + QLatin1Char('"'));
}

}  // namespace

KeywordFacts keywordFacts(WebEngine& engine, const PageUser& user, bool html)
{
    RemoteAccess& access = engine.remoteAccess();
    KeywordFacts f;
    f.commandLine = engine.commandLine();
    f.now = engine.clock().now();
    f.instanceFolder = engine.instanceFolder();
    f.settings = &engine.settings();
    f.statusText = engine.serverFacts().remoteStatusText;
    f.webPort = access.port;
    f.webIp = access.ip;
    f.userName = shownUserName(access, user.number, user.frontEnd);
    if (user.number >= 0 && static_cast<size_t>(user.number) < access.users.size()) {
        // A hashed password is not the password: showing it would only help a guesser.
        const QString& password = access.users[static_cast<size_t>(user.number)].password;
        f.userPassword = isPasswordHash(password) ? QString() : password;
    }
    f.userIp = user.ip;
    f.html = html;
    f.masked = maskSecrets;
    f.rotationForm = [&engine, html](int optionStyle) {
        const QString launch = expandKeywords(engine.commandLine());
        QString current = optionStyle == 8 ? engine.serverFacts().remoteStatusText
                                         : (optionStyle == 7 ? withoutProgramFolder(launch) : launch);
        if (html && optionStyle != 8)
            current = maskSecrets(current);
        return rotationFileForm(engine.instanceFolder(), kDefaultRotationFile, optionStyle, current, engine);
    };
    f.fileValue = [&engine](const QString& editName) -> std::optional<QString> {
        for (const EditFile& file : engine.remoteAccess().editFiles) {
            if (file.fileSpec.isEmpty())
                break;
            if (file.name == editName)
                return editFileText(file, engine.commandLine(), engine.instanceFolder(), engine);
        }
        return std::nullopt;
    };
    return f;
}

ConditionFacts conditionFacts(WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    const ServerFacts server = engine.serverFacts();
    ConditionFacts f;
    f.level = userLevel(engine.remoteAccess(), user.number);
    f.userName = shownUserName(engine.remoteAccess(), user.number, user.frontEnd);
    f.userIp = user.ip;
    f.resolve = resolveHost;
    f.rotationFileExists = rotationFileExists(engine);
    f.serverRunning = !engine.startEnabled();
    f.launchLine = expandKeywords(engine.commandLine());
    f.replyCount = server.replyCount;
    f.unansweredQueries = server.unansweredQueries;
    f.selectedPage = selectedPage;
    return f;
}

QString buildPage(WebEngine& engine, const QString& templateText, const PageUser& user, const QString& selectedPage)
{
    QString page = templateText;
    qsizetype budget = kMaxPageChars;
    expandIncludes(engine, page, 0, budget);
    page = applyConditionTags(page, conditionFacts(engine, user, selectedPage));
    replacePageKeywords(page, keywordFacts(engine, user, true));
    return page;
}

QString builtInPage(WebEngine& engine, const PageUser& user)
{
    return builtInPageFor(engine, userLevel(engine.remoteAccess(), user.number));
}

QString builtInPageFor(WebEngine& engine, qint16 level)
{
    const SettingsRecord& s = engine.settings();
    const auto allowed = [level](int bit) { return (level & bit) != 0; };
    const bool stopped = engine.startEnabled();
    const QString launch = expandKeywords(engine.commandLine());

    QString p;
    p += QStringLiteral("<html><head>\r\n</head>\r\n<body>\r\n<center><font size=+3>Tallowick Remote</font><BR>\r\n");
    p += QStringLiteral("<font size=-1><a href=\"/\">Tallowick</a> V0.95b<BR>");
    p += QStringLiteral("<font size=+1>Command Line: <B>") + maskSecrets(launch).toHtmlEscaped() + QStringLiteral("</B>");
    if (rotationFileExists(engine))
        p += rotationFileForm(engine.instanceFolder(), kDefaultRotationFile, 6, maskSecrets(launch), engine);
    p += QStringLiteral("<BR>Server is ") + (stopped ? QStringLiteral("NOT running") : QStringLiteral("running"))
         + QStringLiteral("</font><BR><BR>\r\n");
    p += stopped ? QStringLiteral("<font size=+2><a href=\"/start\">Start</a> Stop</font></center>\r\n")
                 : QStringLiteral("<font size=+2>Start <a href=\"/stop\">Stop</a></font></center>\r\n");
    p += QStringLiteral("<FORM ACTION=\"/config\" METHOD=\"get\" accept-charset=\"utf-8\">\r\n");
    p += QStringLiteral("<center><table><tr><td><div ALIGN=right><table><tr><td>\r\n");
    if (allowed(1))
        p += checkBox("StartTKMin", s.startMinimized == 1) + QStringLiteral(">Start Tallowick minimized<br>\r\n");
    if (allowed(2))
        p += checkBox("StartSMin", s.serverWindowMode == 1) + QStringLiteral(">Start Server minimized<br>\r\n");
    if (allowed(4))
        p += checkBox("WriteLog", s.writeLogFile == 1) + QStringLiteral(">Write Log file</td>\r\n");
    p += QStringLiteral("</tr></table></div></td><td>\r\n");
    if (allowed(16)) {
        p += QStringLiteral("Server Priority\r\n");
        const struct { const char* value; double priority; const char* label; } radios[] = {
            {"1", 1, ">Low"}, {"0", 0, ">Normal"}, {"2", 2, ">High"}, {"3", 3, ">Realtime (careful)"},
        };
        for (const auto& r : radios) {
            p += QStringLiteral("<br>") + input(quoted("RADIO") + QStringLiteral(" NAME=") + quoted("prority")
                                                 + QStringLiteral(" VALUE=") + quoted(r.value)
                                                 + (s.priority == r.priority ? QStringLiteral(" checked") : QStringLiteral(" ")))
                 + QLatin1String(r.label) + kCrLf;
        }
    }
    p += QStringLiteral("</td></tr><tr>\r\n<td ALIGN=CENTER VALIGN=CENTER COLSPAN=\"2\">\r\n");
    if (allowed(8)) {
        p += checkBox("DisableExtraCheck", s.frozenCheckOff == 1)
             + QStringLiteral(">Disable Extra Checking (server is running but tallowick keeps restarting it)<br>\r\n");
    }
    if (allowed(32)) {
        p += QStringLiteral("Force restart of program every ") + textBox("ForceRestart", "4", "4", QString::number(s.restartMins))
             + QStringLiteral(">mins (0 to disable)<br>\r\n");
    }
    if (allowed(64)) {
        p += QStringLiteral("Restart Delay ") + textBox("RestartDelay", "4", "4", QString::number(s.restartDelay))
             + QStringLiteral("> Seconds (0 to disable)<br>\r\n");
    }
    if (allowed(128)) {
        p += QStringLiteral("Check server is running every ")
             + textBox("Check", "5", "5", shownNumber(s.checkIntervalMs / 1000.0)) + QStringLiteral("> Seconds<br>\r\n");
    }
    if (allowed(256)) {
        p += QStringLiteral("SMTP Server: ") + textBox("SMTPServer", "20", "40", s.smtpServer)
             + QStringLiteral(">\r\n (Leave blank = disable)<br>\r\n");
    }
    if (allowed(512))
        p += QStringLiteral("Send email to: ") + textBox("Email", "20", "40", s.emailAddress) + QStringLiteral("><br>\r\n<BR>\r\n");
    if (allowed(1024))
        p += checkBox("SaveConfig", false) + QStringLiteral(">Save Setting (tallowick.cfg)<br>\r\n");
    if (level != 0)
        p += input(quoted("submit") + QStringLiteral(" NAME=") + quoted("submit") + QStringLiteral(" VALUE=") + quoted("Submit"))
             + QStringLiteral(">\r\n");
    p += QStringLiteral("</td>\r\n</tr></table></center></form>\r\n</body></html>");
    return p;
}

OfferedForms offeredForms(WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    const std::optional<QString> text = pageTemplate(engine, selectedPage, false);
    if (!text)
        return {pageSurface(builtInPage(engine, user)), pageSurface(builtInPageFor(engine, kAllLevelBits))};
    QString page = *text;
    qsizetype budget = kMaxPageChars;
    expandIncludes(engine, page, 0, budget);
    ConditionFacts facts = conditionFacts(engine, user, selectedPage);
    facts.view = ConditionView::ThisUser;
    const PageSurface mine = pageSurface(applyConditionTags(page, facts));
    facts.view = ConditionView::AnyUser;
    return {mine, pageSurface(applyConditionTags(page, facts))};
}

void sendMainPage(HttpConnection& connection, WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    const std::optional<QString> text = pageTemplate(engine, selectedPage);
    if (!text) {
        connection.send(pageBytes(builtInPage(engine, user)));
        return;
    }
    connection.send(pageBytes(buildPage(engine, *text, user, selectedPage) + kCrLf));
}
