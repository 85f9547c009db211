// Opening an instance's files from the panel: the text editor, and the settings dialog.
#pragma once

#include <QString>

class QWidget;

/// Starts the user's editor on the file and does not wait; when none could show it, a box says
/// which file and why.
void openInEditor(const QString& path, QWidget* parent);

/// The settings dialog on the instance's tallowick.cfg (`folder` without its closing "/").
void showSettingsFor(const QString& folder, QWidget* parent);
