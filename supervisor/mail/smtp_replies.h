// SMTP replies read line by line from the bytes of the mail connection.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

/// One whole reply: its code and the text of each of its lines (without the code).
struct SmtpReply {
    int code = 0;
    QStringList lines;
    /// Code and first line, shortened, for a log entry.
    QString summary() const;
};

/// Collects bytes into replies. A reply ends at its line with a blank (or nothing) after the
/// code; the lines before it carry a "-" there. Bytes that are no SMTP reply stop the reader for
/// good: the connection is of no further use.
class SmtpReplyReader {
public:
    /// Longest line taken; RFC 5321 allows 512, real servers stay well below this.
    static constexpr qsizetype kMaxLine = 2048;
    /// Most lines in one reply (a long EHLO list has about twenty).
    static constexpr int kMaxLines = 100;

    void feed(const QByteArray& bytes);
    /// The next whole reply, if one has arrived.
    std::optional<SmtpReply> next();
    /// Set once bad bytes were seen; says what was wrong.
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    void clear();

private:
    void parseLines();

    QByteArray m_pending;
    SmtpReply m_current;
    std::vector<SmtpReply> m_ready;
    QString m_error;
};
