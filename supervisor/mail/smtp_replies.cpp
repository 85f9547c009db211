// SMTP reply reader.
#include "supervisor/mail/smtp_replies.h"

#include <cctype>

namespace {

// Server text goes into a log entry: printable ASCII only, and not too much of it.
QString printable(const QByteArray& bytes, qsizetype limit)
{
    QString text;
    for (const char c : bytes.left(limit))
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    return text;
}

}  // namespace

QString SmtpReply::summary() const
{
    QString text = QString::number(code);
    if (!lines.isEmpty() && !lines.first().isEmpty())
        text += u' ' + lines.first();
    return text.left(200);
}

void SmtpReplyReader::feed(const QByteArray& bytes)
{
    if (failed())
        return;
    m_pending += bytes;
    parseLines();
}

std::optional<SmtpReply> SmtpReplyReader::next()
{
    if (m_ready.empty())
        return std::nullopt;
    SmtpReply reply = std::move(m_ready.front());
    m_ready.erase(m_ready.begin());
    return reply;
}

void SmtpReplyReader::clear()
{
    m_pending.clear();
    m_current = {};
    m_ready.clear();
    m_error.clear();
}

void SmtpReplyReader::parseLines()
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArray line = m_pending.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaxLine) {
            m_error = QStringLiteral("a reply line of more than %1 bytes").arg(kMaxLine);
            break;
        }
        const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
                            && std::isdigit(static_cast<unsigned char>(line[1]))
                            && std::isdigit(static_cast<unsigned char>(line[2]));
        const char mark = line.size() > 3 ? line[3] : ' ';
        if (!digits || (mark != ' ' && mark != '-') || line[0] < '1' || line[0] > '5') {
            m_error = QStringLiteral("no SMTP reply: \"") + printable(line, 60) + u'"';
            break;
        }
        const int code = line.left(3).toInt();
        if (!m_current.lines.isEmpty() && code != m_current.code) {
            m_error = QStringLiteral("reply lines with different codes (%1, %2)").arg(m_current.code).arg(code);
            break;
        }
        if (m_current.lines.size() >= kMaxLines) {
            m_error = QStringLiteral("a reply of more than %1 lines").arg(kMaxLines);
            break;
        }
        m_current.code = code;
        m_current.lines.append(printable(line.mid(4), kMaxLine));
        if (mark == ' ') {
            m_ready.push_back(std::move(m_current));
            m_current = {};
        }
    }
    if (failed()) {
        m_pending.clear();
        m_ready.clear();
        return;
    }
    m_pending.remove(0, start);
    if (m_pending.size() > kMaxLine)
        m_error = QStringLiteral("a reply line of more than %1 bytes").arg(kMaxLine);
}
