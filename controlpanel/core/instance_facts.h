// What the panel's table shows of an instance besides its state: read from its files.
#pragma once

#include <QString>

struct InstanceFacts {
    QString port;         // the port the server is queried on, from its saved line; empty when none
    QString commandLine;  // the stored RUN line, its passwords masked; empty when none
};

/// The facts of the folder (without its closing "/"); both empty when wwwconfig.cfg cannot be read.
InstanceFacts readInstanceFacts(const QString& folder);

/// The RUN line of the folder's wwwconfig.cfg as the supervisor reads it (the last one counts,
/// a line starting with ' is a comment), passwords masked; empty when there is none.
QString savedRunLine(const QString& folder);
/// The port the server of `line` is queried on; 0 when the line names none.
int serverPortOf(const QString& line);

/// Folder names in the order a person expects: case left aside, digit runs by their value
/// (zelt2 before zelt10), bytes as the tie-break.
bool nameBefore(const QString& a, const QString& b);
