// A small tag scanner: forms, their fields and links; nothing else of the HTML matters here.
#include "supervisor/web/page_surface.h"

#include <map>
#include <optional>

namespace {

struct Tag {
    QString name;  // lower-cased, "/form" for a closing tag
    std::map<QString, QString> attributes;  // names lower-cased
};

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
        || c == QLatin1Char('\f');
}

QString entitiesDecoded(QString value)
{
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&#39;"), QLatin1String("'"));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

/// The tag that starts at `html[at]` ("<"); `end` is set past its ">".
Tag readTag(const QString& html, qsizetype at, qsizetype& end)
{
    Tag tag;
    const qsizetype n = html.size();
    qsizetype i = at + 1;
    while (i < n && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('>'))
        tag.name += html.at(i++).toLower();
    for (;;) {
        while (i < n && (isSpace(html.at(i)) || html.at(i) == QLatin1Char('/')))
            ++i;
        if (i >= n || html.at(i) == QLatin1Char('>'))
            break;
        QString name;
        while (i < n && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('=') && html.at(i) != QLatin1Char('>'))
            name += html.at(i++).toLower();
        while (i < n && isSpace(html.at(i)))
            ++i;
        QString value;
        if (i < n && html.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < n && isSpace(html.at(i)))
                ++i;
            if (i < n && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                const QChar quote = html.at(i);
                const qsizetype close = html.indexOf(quote, i + 1);
                const qsizetype stop = close < 0 ? n : close;
                value = html.mid(i + 1, stop - i - 1);
                i = close < 0 ? n : close + 1;
            } else {
                while (i < n && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('>'))
                    value += html.at(i++);
            }
        }
        tag.attributes.emplace(name, entitiesDecoded(value));
    }
    end = i < n ? i + 1 : n;
    return tag;
}

/// The path of a URL: without scheme and host, query and fragment; a relative one is taken
/// from the root, where the page lives.
QString urlPath(QString url)
{
    url = url.trimmed();
    if (const qsizetype scheme = url.indexOf(QLatin1String("://")); scheme >= 0) {
        const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
        url = slash < 0 ? QString() : url.mid(slash);
    }
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = url.indexOf(stop); at >= 0)
            url.truncate(at);
    }
    if (!url.isEmpty() && !url.startsWith(QLatin1Char('/')))
        url.prepend(QLatin1Char('/'));
    return url;
}

QString fieldKey(const QString& upperPath, const QString& upperField)
{
    return upperPath + QLatin1Char(' ') + upperField;
}

}  // namespace

bool PageSurface::hasField(const QString& upperPath, const QString& upperField) const
{
    return fields.count(fieldKey(upperPath, upperField)) > 0 || fields.count(fieldKey(QString(), upperField)) > 0;
}

PageSurface pageSurface(const QString& html)
{
    PageSurface surface;
    std::optional<QString> formPath;  // set inside a form
    const qsizetype n = html.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), pos);
        const qsizetype token = html.indexOf(QLatin1String("*TKROTATEDROPBOX"), pos, Qt::CaseInsensitive);
        if (token >= 0 && (lt < 0 || token < lt)) {
            surface.fields.insert(fieldKey(QStringLiteral("/ROTATE"), QStringLiteral("ROTATECMD")));
            pos = token + 1;
            continue;
        }
        if (lt < 0)
            break;
        if (html.mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), lt + 4);
            pos = close < 0 ? n : close + 3;
            continue;
        }
        qsizetype end = lt + 1;
        const Tag tag = readTag(html, lt, end);
        pos = end;
        const auto attribute = [&tag](const char* name) -> std::optional<QString> {
            const auto found = tag.attributes.find(QLatin1String(name));
            return found == tag.attributes.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        if (tag.name == QLatin1String("form")) {
            formPath = urlPath(attribute("action").value_or(QString())).toUpper();
        } else if (tag.name == QLatin1String("/form")) {
            formPath.reset();
        } else if (tag.name == QLatin1String("a")) {
            if (const std::optional<QString> href = attribute("href")) {
                const QString key = linkCommandKey(urlPath(*href));
                if (!key.isEmpty())
                    surface.links.insert(key);
            }
        } else if (tag.name == QLatin1String("input") || tag.name == QLatin1String("textarea")
                   || tag.name == QLatin1String("select") || tag.name == QLatin1String("button")) {
            const std::optional<QString> name = attribute("name");
            // A field outside every form is sent only through its form= attribute, to a form
            // this scan does not follow: it may go anywhere.
            const std::optional<QString> path = formPath ? formPath : (attribute("form") ? std::optional<QString>(QString()) : std::nullopt);
            if (name && path)
                surface.fields.insert(fieldKey(*path, name->trimmed().toUpper()));
        }
    }
    return surface;
}

QString linkCommandKey(const QString& path)
{
    if (path == QLatin1String("/dump") || path == QLatin1String("/rotate"))
        return path;
    if (path.toUpper().startsWith(QLatin1String("/PAGE-")))
        return path.toUpper();
    if (path.startsWith(QLatin1String("/start-")))
        return path;
    for (const char* command : {"/start", "/stop", "/restart", "/restorecmdline"}) {
        if (path.startsWith(QLatin1String(command)))
            return QLatin1String(command);
    }
    return {};
}
