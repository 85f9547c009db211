// The editor is the user's: $VISUAL names it (words, no shell), xdg-open picks the desktop's.
#include "platform/linux/desktop_editor.h"

#include <QProcess>

#include "common/text/command_words.h"

bool DesktopEditor::open(const QString& path)
{
    QStringList words;
    if (const std::optional<QStringList> visual = splitCommandWords(qEnvironmentVariable("VISUAL")); visual && !visual->isEmpty())
        words = *visual;
    else
        words = {QStringLiteral("xdg-open")};
    const QString program = words.takeFirst();
    words << path;
    return QProcess::startDetached(program, words);
}
