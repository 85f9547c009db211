// The live status page.
#include "supervisor/web/status_page.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <QFileInfo>

#include "common/settings/settings_record.h"
#include "platform/clock.h"
#include "supervisor/web/http_connection.h"
#include "supervisor/web/main_page.h"
#include "supervisor/web/page_files.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_pages.h"

namespace {

constexpr int kChartPlotHeight = 1000;

const QString kDash = QStringLiteral("\u2014");

/// The page's bytes. Qt's encoder is many times faster than pageBytes, which is needed only
/// for what holds a surrogate: a byte kept from a file that is not UTF-8 is one.
QByteArray utf8(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return pageBytes(text);
    }
    return text.toUtf8();
}

QString escaped(const QString& text)
{
    return text.isEmpty() ? kDash : text.toHtmlEscaped();
}

QString two(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

/// How the state reads at a glance. The script makes the same call from /status.json.
QString stateTone(bool running, bool disabled, const QString& status)
{
    if (disabled)
        return QStringLiteral("off");
    if (running && status.contains(QLatin1String("running"), Qt::CaseInsensitive))
        return QStringLiteral("ok");
    if (!running && status.contains(QLatin1String("stopped"), Qt::CaseInsensitive))
        return QStringLiteral("off");
    return QStringLiteral("warn");
}

/// A count of the "players/limit" label once a reply has come; empty text otherwise.
QString labelPart(const ServerFacts& facts, bool running, int part)
{
    if (!running || facts.replyCount <= 0)
        return {};
    bool ok = false;
    const int n = facts.players.section(QLatin1Char('/'), part, part).trimmed().toInt(&ok);
    // A limit the reply did not give reads 0: no limit anyone saw.
    return ok && (part == 0 || n > 0) ? QString::number(n) : QString();
}

QString commandButton(const char* id, const char* path, const char* label, bool shown)
{
    return QStringLiteral("<a class=\"btn\" id=\"") + QLatin1String(id) + QStringLiteral("\" href=\"") + QLatin1String(path)
           + QStringLiteral("\"") + (shown ? QString() : QStringLiteral(" hidden")) + QLatin1Char('>') + QLatin1String(label)
           + QStringLiteral("</a>");
}

/// A page template the main page would be built from exists (see sendMainPage's lookup).
bool hasPageTemplate(const WebEngine& engine, const QString& selectedPage)
{
    QStringList names{QStringLiteral("template.html")};
    if (!selectedPage.isEmpty())
        names << QStringLiteral("template-") + selectedPage + QStringLiteral(".html");
    for (const QString& folder : {engine.instanceFolder(), engine.programFolder()}) {
        for (const QString& name : names) {
            if (QFileInfo(findPageFile(folder, name)).isFile())
                return true;
        }
    }
    return false;
}

/// Start, Stop and Restart as the user's main page offers them: a link that page hides from
/// this user is refused, so it gets no button here either.
QString commandButtons(WebEngine& engine, const PageUser& user, const QString& selectedPage, bool running)
{
    // The built-in page gives its links to every level: only a template can hide one, and
    // reading what it offers costs more than the rest of this page.
    std::optional<OfferedForms> offered;
    if (hasPageTemplate(engine, selectedPage))
        offered = offeredForms(engine, user, selectedPage);
    const auto shown = [&](const QString& key) { return !offered || !offered->hiddenLink(key); };
    QString out;
    if (shown(QStringLiteral("/start")))
        out += commandButton("b-start", "/start", "Start", !running);
    if (shown(QStringLiteral("/stop")))
        out += commandButton("b-stop", "/stop", "Stop", running);
    if (shown(QStringLiteral("/restart")))
        out += commandButton("b-restart", "/restart", "Restart", running);
    return out.isEmpty() ? QString() : QStringLiteral("<div class=\"actions\">") + out + QStringLiteral("</div>");
}

QString restartCauses(const RestartCounters& counters)
{
    QString out = QStringLiteral("<ul class=\"causes\" id=\"causes\">");
    for (std::size_t i = 0; i < kRestartCauses; ++i) {
        if (counters.byCause[i] > 0)
            out += QStringLiteral("<li><span>") + QLatin1String(restartCauseName(static_cast<RestartCause>(i)))
                   + QStringLiteral("</span><b>") + QString::number(counters.byCause[i]) + QStringLiteral("</b></li>");
    }
    return out + QStringLiteral("</ul>");
}

QString logBlock(const WebEngine& engine)
{
    QString out = QStringLiteral("<ol class=\"log\" id=\"log\">");
    const QStringList lines = engine.logLines();
    for (const QString& line : lines)
        out += QStringLiteral("<li>") + line.toHtmlEscaped() + QStringLiteral("</li>");
    if (lines.isEmpty())
        out += QStringLiteral("<li>No log entries yet</li>");
    return out + QStringLiteral("</ol>");
}

const char kStyle[] = R"(<style>
:root{--ok:#1a7f37;--warn:#b54708;--off:#667085;--ink:#1d2433;--muted:#5d6b82;--line:#e3e8ef;--bg:#f4f6fa}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:var(--ink);background:var(--bg)}
header{background:#1d2433;color:#fff;padding:14px 18px;display:flex;flex-wrap:wrap;align-items:baseline;gap:4px 14px}
header h1{margin:0;font-size:20px;font-weight:600}
header a{color:#c9d4e5}
header .sub{font-size:13px;color:#c9d4e5}
main{max-width:1100px;margin:0 auto;padding:14px;display:grid;gap:12px;grid-template-columns:1fr 1fr}
.card{background:#fff;border:1px solid var(--line);border-radius:10px;padding:14px 16px;min-width:0}
.wide,.state{grid-column:1/-1}
.label{font-size:12px;text-transform:uppercase;letter-spacing:.06em;color:var(--muted)}
.value{font-size:26px;font-weight:600;margin:2px 0 4px;overflow-wrap:anywhere}
.detail{color:var(--muted)}
.state{border-left:6px solid var(--warn)}
.state.ok{border-left-color:var(--ok)}.state.off{border-left-color:var(--off)}
.state.ok .value{color:var(--ok)}.state.warn .value{color:var(--warn)}.state.off .value{color:var(--off)}
.actions{display:flex;flex-wrap:wrap;gap:8px;margin-top:10px}
.btn{display:inline-block;padding:7px 16px;border-radius:7px;background:#2f5bd3;color:#fff;text-decoration:none;font-weight:600}
.btn#b-stop{background:#b42318}.btn#b-restart{background:#475467}
.btn[hidden]{display:none}
.causes{list-style:none;margin:8px 0 0;padding:0;display:flex;flex-wrap:wrap;gap:6px}
.causes li{background:var(--bg);border-radius:6px;padding:2px 8px;font-size:13px}
.causes b{margin-left:6px}
h2{font-size:15px;margin:0 0 8px}
.chart{display:grid;grid-template-columns:auto 1fr;grid-template-rows:170px auto;column-gap:8px;font-size:12px;color:var(--muted)}
.chart svg{grid-area:1/2;width:100%;height:100%;overflow:visible}
.yaxis{grid-area:1/1;display:flex;flex-direction:column;justify-content:space-between;text-align:right;line-height:1;margin:-6px 0}
.xaxis{grid-column:2;display:flex;justify-content:space-between;padding-top:4px}
.empty{grid-area:1/2;align-self:center;justify-self:center;margin:0}
@media (min-width:760px){main{grid-template-columns:2fr 1fr 1fr}.state{grid-column:auto}}
.log{margin:0;padding:0;list-style:none;font:12.5px/1.5 ui-monospace,"DejaVu Sans Mono",monospace}
.log li{padding:3px 0;border-top:1px solid var(--line);white-space:pre-wrap;overflow-wrap:anywhere}
.log li:first-child{border-top:0}
footer{max-width:1100px;margin:0 auto;padding:0 14px 18px;color:var(--muted);font-size:13px}
footer a{color:#2f5bd3}
#note:not(:empty){display:block;margin-top:8px;color:var(--warn)}
</style>)";

// Fields come from /status.json (the status line from "statusText" where it has one, else from
// "status"); the chart, the log and the restart causes from the page
// itself, fetched again when the state changes and every minute. The first answer always
// fetches them: the state may have changed between the page and its first poll.
const char kScript[] = R"(<script>
(function(){
var $=function(id){return document.getElementById(id);};
var base=location.origin, last=null, polls=0;
function two(n){return (n<10?'0':'')+n;}
function uptime(s){if(s==null||s<0)return '\u2014';var d=Math.floor(s/86400),h=Math.floor(s%86400/3600),m=Math.floor(s%3600/60);
return d?d+' d '+two(h)+' h':h?h+' h '+two(m)+' min':m+' min '+two(s%60)+' s';}
function text(j){return j.statusText||j.status||'';}
function tone(j){var s=String(text(j));if(j.disabled)return 'off';if(j.running&&/running/i.test(s))return 'ok';
if(!j.running&&/stopped/i.test(s))return 'off';return 'warn';}
function put(id,v){var e=$(id);if(e)e.textContent=(v==null||v==='')?'\u2014':v;}
function note(t){$('note').textContent=t||'';}
function show(j){
put('status',text(j));$('state').className='card state '+tone(j);
put('uptime',j.running?uptime(j.uptimeSeconds):'\u2014');
put('players',j.players);put('limit',j.playerLimit);put('map',j.map);
put('today',j.restartsToday);put('total',j.restarts);
var b;if((b=$('b-start')))b.hidden=!!j.running;if((b=$('b-stop')))b.hidden=!j.running;if((b=$('b-restart')))b.hidden=!j.running;
put('updated',new Date().toLocaleTimeString());note('');
var key=[text(j),j.running,j.restarts,j.players,j.map].join('|');
if(key!==last||++polls%12===0)refresh();last=key;}
function refresh(){fetch(base+'/status',{cache:'no-store',headers:{'X-Status-Poll':'1'}}).then(function(r){return r.ok?r.text():'';}).then(function(t){
if(!t)return;var d=new DOMParser().parseFromString(t,'text/html');
['chart','log','causes'].forEach(function(id){var n=d.getElementById(id),o=$(id);if(n&&o)o.innerHTML=n.innerHTML;});}).catch(function(){});}
function poll(){fetch(base+'/status.json',{cache:'no-store'}).then(function(r){
if(r.status==401){note('Log in again: reload the page');return '';}return r.text();}).then(function(t){
if(!t)return;var j;try{j=JSON.parse(t);}catch(e){note('Tallowick is busy with a command');return;}show(j);
}).catch(function(){$('state').className='card state warn';note('No answer from Tallowick');});}
document.addEventListener('click',function(e){var a=e.target.closest&&e.target.closest('a.btn');if(!a)return;e.preventDefault();
note(a.textContent+' sent');fetch(base+a.getAttribute('href'),{cache:'no-store'}).then(function(){setTimeout(poll,1500);})
.catch(function(){note('No answer from Tallowick');});});
setInterval(poll,POLLMS);
})();
</script>)";

}  // namespace

QString uptimeText(qint64 seconds)
{
    if (seconds < 0)
        return kDash;
    const qint64 days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0)
        return QString::number(days) + QStringLiteral(" d ") + two(hours) + QStringLiteral(" h");
    if (hours > 0)
        return QString::number(hours) + QStringLiteral(" h ") + two(minutes) + QStringLiteral(" min");
    return QString::number(minutes) + QStringLiteral(" min ") + two(seconds % 60) + QStringLiteral(" s");
}

QString playersChart(const std::vector<PlayerSample>& samples, qint64 nowMs, int limit, qint64 gapMs)
{
    // The plot is stretched to the card: x is the second of the hour, y the share of the top
    // count in thousandths. The labels are HTML beside it, so they keep their size on a phone.
    const qint64 fromMs = nowMs - PlayerHistory::kSpanMs;
    int top = std::max(limit, 2);
    for (const PlayerSample& s : samples)
        top = std::max(top, s.players);
    top += top % 2;  // the middle line is a whole count
    // Whole numbers: the plot is 3600 by 1000, fine enough for any card. An hour of samples
    // is written on every request: no QString::number per coordinate.
    const auto put = [](QString& out, char command, qint64 n) {
        char digits[24];
        digits[0] = command;
        const auto end = std::to_chars(digits + 1, digits + sizeof digits, n).ptr;
        out.append(QLatin1String(digits, static_cast<qsizetype>(end - digits)));
    };
    const auto x = [&](qint64 atMs) { return (std::clamp(atMs, fromMs, nowMs) - fromMs) / 1000; };
    const auto y = [&](int players) { return qint64{kChartPlotHeight} - qint64{kChartPlotHeight} * players / top; };
    const QString baseline = QString::number(kChartPlotHeight);

    QString svg = QStringLiteral("<svg viewBox=\"0 0 3600 ") + baseline + QStringLiteral("\" preserveAspectRatio=\"none\" aria-hidden=\"true\">");
    const QString lineEnd = QStringLiteral(" vector-effect=\"non-scaling-stroke\"/>");
    for (const int part : {0, 1, 2}) {
        const QString at = QString::number(kChartPlotHeight * part / 2);
        svg += QStringLiteral("<line x1=\"0\" x2=\"3600\" y1=\"") + at + QStringLiteral("\" y2=\"") + at
               + QStringLiteral("\" stroke=\"#e3e8ef\"") + lineEnd;
    }
    if (limit > 0) {
        const QString at = QString::number(y(limit));
        svg += QStringLiteral("<line x1=\"0\" x2=\"3600\" y1=\"") + at + QStringLiteral("\" y2=\"") + at
               + QStringLiteral("\" stroke=\"#b54708\" stroke-dasharray=\"6 5\"") + lineEnd;
    }
    // One step outline per run of samples without a gap, standing on the baseline so that its
    // fill needs no second path; a lone sample is a dot (a round cap).
    QString runs, dots;
    runs.reserve(static_cast<qsizetype>(samples.size()) * 12);
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t end = i + 1;
        while (end < samples.size() && samples[end].atMs - samples[end - 1].atMs <= gapMs)
            ++end;
        if (end - i == 1) {
            put(dots, 'M', x(samples[i].atMs));
            put(dots, ' ', y(samples[i].players));
            dots += QStringLiteral("h0");
            i = end;
            continue;
        }
        put(runs, 'M', x(samples[i].atMs));
        put(runs, ' ', kChartPlotHeight);
        put(runs, 'V', y(samples[i].players));
        for (std::size_t k = i + 1; k < end; ++k) {
            if (samples[k].players != samples[k - 1].players) {
                put(runs, 'H', x(samples[k].atMs));
                put(runs, 'V', y(samples[k].players));
            }
        }
        put(runs, 'H', x(samples[end - 1].atMs));
        put(runs, 'V', kChartPlotHeight);
        i = end;
    }
    if (!runs.isEmpty()) {
        svg += QStringLiteral("<path d=\"") + runs
               + QStringLiteral("\" fill=\"#2f5bd3\" fill-opacity=\"0.12\" stroke=\"#2f5bd3\" stroke-width=\"2.5\" stroke-linejoin=\"round\"")
               + lineEnd;
    }
    if (!dots.isEmpty()) {
        svg += QStringLiteral("<path d=\"") + dots + QStringLiteral("\" stroke=\"#2f5bd3\" stroke-width=\"7\" stroke-linecap=\"round\"")
               + lineEnd;
    }
    svg += QStringLiteral("</svg>");

    QString out = QStringLiteral("<div class=\"chart\" id=\"chart\" role=\"img\" aria-label=\"Players over the last hour\">");
    out += QStringLiteral("<div class=\"yaxis\"><span>%1</span><span>%2</span><span>0</span></div>").arg(top).arg(top / 2);
    out += svg;
    if (samples.empty())
        out += QStringLiteral("<p class=\"empty\">No query replies in the last hour</p>");
    return out + QStringLiteral("<div class=\"xaxis\"><span>60 min ago</span><span>30 min ago</span><span>now</span></div></div>");
}

QByteArray statusPageBytes(WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    // The style and the script are the same for every reply: made once, sent as they are.
    static const QByteArray style = QByteArray(kStyle) + "\r\n</head><body>\r\n";
    static const QByteArray script = QByteArray(kScript).replace("POLLMS", QByteArray::number(kStatusPollSeconds * 1000))
                                     + "\r\n</body></html>\r\n";
    const ServerFacts facts = engine.serverFacts();
    const bool running = !engine.startEnabled();
    const QString status = engine.statusText();
    const QString folder = engine.instanceFolder();
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString limit = labelPart(facts, running, 1);
    const qint64 nowMs = engine.clock().nowUtcMs();
    // Replies come once per check; a longer silence is a gap in the line, not a flat count.
    const qint64 gapMs = std::max<qint64>(60 * 1000, 3 * static_cast<qint64>(engine.settings().checkIntervalMs));

    QString p = QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\">\r\n"
                               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<title>");
    p += name.toHtmlEscaped() + QStringLiteral(" \u2013 Tallowick status</title>\r\n");
    // Without the script the page is still current: it reloads itself.
    // An icon of its own: the browser would ask for /favicon.ico, and each ask logs a login.
    p += QStringLiteral("<link rel=\"icon\" href=\"data:,\">\r\n");
    p += QStringLiteral("<noscript><meta http-equiv=\"refresh\" content=\"30\"></noscript>\r\n");
    QByteArray bytes = utf8(p) + style;
    p = QStringLiteral("<header><h1>") + escaped(name)
         + QStringLiteral("</h1><span class=\"sub\">Tallowick V0.95b \u00b7 <a href=\"/\">Main page</a></span></header>\r\n<main>\r\n");

    p += QStringLiteral("<section class=\"card state ") + stateTone(running, engine.disabled(), status)
         + QStringLiteral("\" id=\"state\"><div class=\"label\">State</div><div class=\"value\" id=\"status\">") + escaped(status)
         + QStringLiteral("</div><div class=\"detail\">Up <span id=\"uptime\">") + uptimeText(facts.uptimeSeconds)
         + QStringLiteral("</span></div>") + commandButtons(engine, user, selectedPage, running)
         + QStringLiteral("<span id=\"note\" role=\"status\"></span></section>\r\n");

    p += QStringLiteral("<section class=\"card\"><div class=\"label\">Players</div><div class=\"value\"><span id=\"players\">")
         + escaped(labelPart(facts, running, 0)) + QStringLiteral("</span> / <span id=\"limit\">") + escaped(limit)
         + QStringLiteral("</span></div><div class=\"detail\">Map <span id=\"map\">") + escaped(facts.map)
         + QStringLiteral("</span></div></section>\r\n");

    p += QStringLiteral("<section class=\"card\"><div class=\"label\">Restarts</div><div class=\"value\"><span id=\"today\">")
         + QString::number(facts.restartsToday) + QStringLiteral("</span> today</div><div class=\"detail\"><span id=\"total\">")
         + QString::number(facts.restarts) + QStringLiteral("</span> in total</div>") + restartCauses(engine.monitorCounts().restarts)
         + QStringLiteral("</section>\r\n");

    p += QStringLiteral("<section class=\"card wide\"><h2>Players, last hour</h2>")
         + playersChart(engine.playerSamples(), nowMs, limit.toInt(), gapMs) + QStringLiteral("</section>\r\n");
    p += QStringLiteral("<section class=\"card wide\"><h2>Log</h2>") + logBlock(engine) + QStringLiteral("</section>\r\n");

    p += QStringLiteral("</main>\r\n<footer>Updated <span id=\"updated\">")
         + engine.clock().now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("</span> \u00b7 <a href=\"/status\">Reload</a></footer>\r\n");
    return bytes + utf8(p) + script;
}

QString statusPage(WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    return QString::fromUtf8(statusPageBytes(engine, user, selectedPage));
}

void sendStatusPage(HttpConnection& connection, WebEngine& engine, const PageUser& user, const QString& selectedPage)
{
    connection.send(statusPageBytes(engine, user, selectedPage));
}
