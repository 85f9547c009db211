// Case-blind name lookups that list a folder once and then follow its changes, so a lookup's cost
// does not grow with the number of entries in the folder.
#pragma once

#include <QString>
#include <QStringList>

/// Every entry of `folder` whose name equals `name` without regard to case. The first lookup in
/// a folder lists it once; later ones learn of changes from the kernel (inotify, read at each
/// lookup, so nothing that happened before the call is missed) and from the folder's time stamp
/// (changes made where inotify cannot see them), and list again only when those cannot vouch
/// for what is known. Without inotify every lookup lists the folder.
QStringList entriesNamedNoCase(const QString& folder, const QString& name);

/// The entries of `folder` whose names start with a dot, from the same listing.
QStringList hiddenEntries(const QString& folder);

/// Folder listings the lookups have taken so far in this process (for tests and benchmarks).
int nameIndexListings();
