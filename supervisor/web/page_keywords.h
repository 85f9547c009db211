// Page keywords: "*TK<name>*" tokens of page templates, replaced by live values.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

struct SettingsRecord;

/// The values one replacement reads. Files and the rotation form are asked for only when the
/// text holds a keyword that shows them.
struct KeywordFacts {
    QString commandLine;     // the server command line, keywords included
    QDateTime now;
    QString instanceFolder;
    const SettingsRecord* settings = nullptr;
    QString statusText;      // the remote-control status text
    int webPort = 0;
    QString webIp;
    QString userName;        // shownUserName of the user
    QString userPassword;    // the slot's password when it is a plain one, else empty
    QString userIp;
    /// True for a page: every value from outside is HTML-escaped and command lines are shown
    /// through `masked`. False where the text is a command line or a setting.
    bool html = false;
    /// A command line with its passwords hidden.
    std::function<QString(const QString&)> masked;
    /// The rotation form (rotationFileForm of wwwrotate.dat) for 6, 7 or 8.
    std::function<QString(int optionStyle)> rotationForm;
    /// The text of the edit file named so (case-sensitive); nothing when no slot has that name.
    std::function<std::optional<QString>(const QString& editName)> fileValue;
};

/// Replaces every page keyword of `page` (any case) in one pass from left to right;
/// replaced text is not searched again, so a value can never bring in another keyword.
void replacePageKeywords(QString& page, const KeywordFacts& facts);

/// A number the way value attributes show it: no leading blank, a fraction only when there is one.
QString shownNumber(double value);
