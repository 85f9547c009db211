// Opening an instance's files from the panel: the text editor, and the settings dialog.
#pragma once

#include <QString>

class QWidget;

/// Starts $VISUAL on the file in a window of its own, else xdg-open; does not wait.
/// False when neither could be started.
bool openInEditor(const QString& path);

/// The settings of the instance in `folder` (no closing "/"), edited in a dialog.
void showSettingsFor(const QString& folder, QWidget* parent);
