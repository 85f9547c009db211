// What the panel's table shows of an instance besides its state: read from its files.
#pragma once

#include <QString>

struct InstanceFacts {
    QString port;         // the web control's PORT of wwwconfig.cfg; empty when none
    QString commandLine;  // the stored RUN line, its passwords masked; empty when none
};

/// The facts of the folder (without its closing "/"); both empty when wwwconfig.cfg cannot be read.
InstanceFacts readInstanceFacts(const QString& folder);

/// Folder names in the order a person expects: case left aside, digit runs by their value
/// (zelt2 before zelt10), bytes as the tie-break.
bool nameBefore(const QString& a, const QString& b);
