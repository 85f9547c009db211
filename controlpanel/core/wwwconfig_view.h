// The read-only view of an instance's wwwconfig.cfg in the panel's frame.
#pragma once

#include <QString>

struct WwwConfigView {
    QString port = QStringLiteral("0");
    QString ip = QStringLiteral("0.0.0.0");
    QString text;  // the other lines, each followed by a line break
};

/// Lines shorter than 7 characters (after trimming) are skipped; "PORT..." and "IP..." lines
/// fill their boxes with the text after the first blank. A file that cannot be read shows
/// "file not found".
WwwConfigView readWwwConfigView(const QString& folder);
