// Numbers as the plain number-to-text conversion writes them into log entries and mails.
#pragma once

#include <QString>

/// One leading blank unless negative: 3 is " 3", -3 is "-3".
inline QString plainNumber(qint64 n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}
