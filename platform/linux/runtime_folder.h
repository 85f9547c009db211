// The per-user folder for sockets and locks: $XDG_RUNTIME_DIR, or a private one in the temp folder.
#pragma once

#include <QString>

struct RuntimeFolder {
    QString path;     // empty when refused
    QString problem;  // why the fallback folder was refused
};

/// $XDG_RUNTIME_DIR when set; else <temp>/tallowick-<uid>, created with mode 0700. The fallback
/// is used only when it is a real folder (no link) owned by this user with mode 0700: anyone may
/// create names in the temp folder first.
RuntimeFolder runtimeFolder();

/// With $XDG_RUNTIME_DIR unset, points it at the fallback folder, so Qt has a runtime folder
/// (and does not warn) and servers started from here inherit a private one. Call before the
/// application object exists. Returns the problem text when the fallback was refused.
QString adoptRuntimeFolder();
