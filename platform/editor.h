// The user's text editor, started on one of the instance's files.
#pragma once

#include <QString>

class Editor {
public:
    virtual ~Editor() = default;
    /// Starts the editor on `path` in a window of its own and does not wait for it;
    /// false when no editor could be started.
    virtual bool open(const QString& path) = 0;
};
