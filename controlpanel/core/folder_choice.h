// The folder dialog's logic: the name typed, its place in the list of existing folders, and
// which of "Create Folder" and "Use Folder" is offered.
#pragma once

#include <QString>
#include <QStringList>

/// The typed text without the characters a folder name may not hold here: " * , . / < > ? \ |
QString filterFolderNameTyping(const QString& typed);

/// Folders directly below `home`, sorted as the list box keeps them (by upper-cased name).
QStringList existingFolders(const QString& home);

/// The position the name's characters lead to in `sorted` (0 to the last position; 0 when empty).
int folderPosition(const QString& name, const QStringList& sorted);

struct FolderChoice {
    bool createVisible = true;
    bool createEnabled = false;
    bool useVisible = false;
    int selected = -1;  // the item selected in the list; -1 for none
    int focus = -1;     // the item the list moves to
    int top = -1;       // the item scrolled to the top; -1: the list stays where it is
};

/// After a key was released (`scroll`: a key with a code and a shift state) or a list item was
/// clicked (`scroll` false).
FolderChoice folderChoiceFor(const QString& name, const QStringList& sorted, bool scroll);

/// Creates home/name; 0 or errno.
int createInstanceFolder(const QString& home, const QString& name);
