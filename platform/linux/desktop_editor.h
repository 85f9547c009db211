// The desktop's own opener first (xdg-open), then what the user named ($VISUAL, $EDITOR in a
// terminal; $BROWSER), then common programs found on PATH.
#pragma once

#include <memory>

#include <vector>

#include <QProcessEnvironment>
#include <QStringList>

#include "platform/editor.h"

class QObject;

/// One program to try, with its arguments, and how the reasons name it.
struct OpenAttempt {
    QString program;
    QStringList arguments;
    QString name;
};

/// The programs to try for a file (`browse` false) or a web address, in order; `notes` gets a
/// reason for each choice that was left out (not set, not installed).
std::vector<OpenAttempt> openAttempts(const QString& target, bool browse, const QProcessEnvironment& env,
                                      QStringList& notes);

/// Editors tried when neither the desktop nor the user names one.
const QStringList& commonEditors();

class DesktopEditor : public Editor {
public:
    /// `settleMs`: a program still running after that long has shown the file; one that ends
    /// with a failure before it has not, and the next one is tried.
    explicit DesktopEditor(QProcessEnvironment env = QProcessEnvironment::systemEnvironment(), int settleMs = 3000);
    ~DesktopEditor() override;

    void open(const QString& path, Failed failed) override;
    void browse(const QString& url, Failed failed) override;

private:
    void run(const QString& target, bool browse, Failed failed);

    QProcessEnvironment m_env;
    int m_settleMs;
    // Parent of the attempts under way; the programs themselves outlive it.
    std::unique_ptr<QObject> m_attempts;
};
