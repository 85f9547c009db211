// The user's text editor and browser, started on one of the instance's files or the web page.
#pragma once

#include <functional>

#include <QString>

class Editor {
public:
    /// Told, now or a little later, when nothing could show the file or page: its name and why.
    using Failed = std::function<void(const QString& why)>;

    virtual ~Editor() = default;
    /// Starts an editor on `path` in a window of its own and does not wait for it.
    virtual void open(const QString& path, Failed failed) = 0;
    /// Opens a web address in the user's browser, the same way.
    virtual void browse(const QString& url, Failed failed) = 0;
};
