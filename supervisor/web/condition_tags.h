// Condition tags of page templates: <TKcondition>block</TK>, shown or dropped.
#pragma once

#include <functional>

#include <QString>

/// Whose view of the page the tags give.
enum class ConditionView {
    Request,   // this request's: every condition tested
    ThisUser,  // what the user may be shown in any state: conditions about the server hold
    AnyUser,   // what anyone may be shown: conditions about the user hold too
};

/// What the conditions of one page request are tested against.
struct ConditionFacts {
    ConditionView view = ConditionView::Request;
    qint16 level = 0;         // the user's permission bits
    QString userName;         // as log lines name the user (shownUserName)
    QString userIp;
    /// Dotted address of a host name or address, for USERIP=.
    std::function<QString(const QString& host)> resolve;
    bool rotationFileExists = false;
    bool serverRunning = false;
    QString launchLine;
    int replyCount = 0;
    int unansweredQueries = 0;
    QString selectedPage;
};

/// `html` with its condition tags evaluated. Tags nest; "<TK" and "</TK>" match in any case,
/// a condition is compared upper-cased, and "-R-" in front inverts it. A block without its
/// "</TK>" runs to the end of the text; a "<TK" with no ">" after it is plain text.
QString applyConditionTags(const QString& html, const ConditionFacts& facts);

/// The file name of the launch line's program (its first word), for _APP_; empty for an
/// empty line.
QString executableName(const QString& launchLine);
