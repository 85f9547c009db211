// Numbers as the plain number-to-text conversion writes them into log entries and mails.
#pragma once

#include <QString>

/// One leading blank unless negative: 3 is " 3", -3 is "-3".
inline QString plainNumber(qint64 n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

/// A run time for the log: "42 s", "5 min 3 s", "3 h 12 min".
inline QString runTimeText(qint64 ms)
{
    const qint64 s = ms < 0 ? 0 : ms / 1000;
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s");
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}
