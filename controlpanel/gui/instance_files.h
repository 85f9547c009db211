// Opening an instance's files from the panel: the text editor, and the settings dialog.
#pragma once

#include <QString>

class QWidget;

/// Starts the user's editor on the file ($VISUAL, else xdg-open); does not wait.
/// False when neither could be started.
bool openInEditor(const QString& path);

/// The settings dialog on the instance's tallowick.cfg (`folder` without its closing "/").
void showSettingsFor(const QString& folder, QWidget* parent);
