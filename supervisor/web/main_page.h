// The main page: the page template with its includes, condition tags and keywords, or the
// built-in page.
#pragma once

#include <QString>

#include "supervisor/web/condition_tags.h"
#include "supervisor/web/page_keywords.h"
#include "supervisor/web/page_surface.h"

class HttpConnection;
class WebEngine;

/// Who asks for a page.
struct PageUser {
    int number = 0;       // user-table slot
    QString ip;
    QString frontEnd;     // the "PHP UserName" header
};

/// Nested include files beyond this depth are left as they are (and logged).
inline constexpr int kMaxIncludeDepth = 16;
/// A page never grows beyond this by its includes.
inline constexpr qsizetype kMaxPageChars = 4 * 1024 * 1024;

/// Sends the main page (the caller has sent the 200 head).
void sendMainPage(HttpConnection& connection, WebEngine& engine, const PageUser& user, const QString& selectedPage);

/// The page text of a template, from its lines to its keywords.
QString buildPage(WebEngine& engine, const QString& templateText, const PageUser& user, const QString& selectedPage);

/// The built-in page for a user's permission level.
QString builtInPage(WebEngine& engine, const PageUser& user);
QString builtInPageFor(WebEngine& engine, qint16 level);

/// Every permission bit a level may hold.
inline constexpr qint16 kAllLevelBits = 0x7FFF;

/// The forms and links of the main page as this user may see it in any state of the server,
/// and as anyone may. What only the second offers is hidden from the user: a request that
/// uses it was made by hand.
struct OfferedForms {
    PageSurface user;
    PageSurface anyone;
    bool hiddenField(const QString& upperPath, const QString& upperField) const
    {
        return anyone.hasField(upperPath, upperField) && !user.hasField(upperPath, upperField);
    }
    bool hiddenLink(const QString& key) const { return anyone.hasLink(key) && !user.hasLink(key); }
};
OfferedForms offeredForms(WebEngine& engine, const PageUser& user, const QString& selectedPage);

/// The values keywords are replaced by, for a page (`html`) or a command line.
KeywordFacts keywordFacts(WebEngine& engine, const PageUser& user, bool html);
ConditionFacts conditionFacts(WebEngine& engine, const PageUser& user, const QString& selectedPage);
