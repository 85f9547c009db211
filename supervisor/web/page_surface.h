// What a built page offers its reader: the fields of its forms and the commands of its links.
#pragma once

#include <set>

#include <QString>

/// The forms and links of one page's HTML.
struct PageSurface {
    /// "<PATH> <FIELD>", both upper-cased; the path is empty for a form that names no action
    /// (it goes wherever the page was loaded from).
    std::set<QString> fields;
    /// Command keys (linkCommandKey) of the page's links.
    std::set<QString> links;

    bool hasField(const QString& upperPath, const QString& upperField) const;
    bool hasLink(const QString& key) const { return links.count(key) > 0; }
};

/// The forms (input, textarea, select and button names inside <form>) and links (<a href>)
/// of `html`. A rotation drop-down keyword counts as the /rotate form it becomes.
PageSurface pageSurface(const QString& html);

/// The link command a path asks for ("/start", "/start-2", "/PAGE-ADMIN", "/dump", ...),
/// empty for a path that is no command (it gets the main page).
QString linkCommandKey(const QString& path);
