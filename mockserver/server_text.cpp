// Mock game server text.
#include "server_text.h"

#include <QFileInfo>

QString executableName(const QString& argv0, const QString& executablePath)
{
    // Not QCoreApplication::applicationFilePath() alone: on Linux it follows /proc/self/exe,
    // which resolves symlinks and would show the target's name.
    const QString name = QFileInfo(argv0).completeBaseName();
    return name.isEmpty() ? QFileInfo(executablePath).completeBaseName() : name;
}

QString commandLineText(const QStringList& args)
{
    return args.join(QLatin1Char(' '));
}

QStringList startLines(const QString& exeName, const QString& commandLine)
{
    return {
        exeName + QStringLiteral(" started"),
        commandLine.isEmpty() ? QStringLiteral("No command line options passed.")
                              : QStringLiteral("Server options passed:") + commandLine,
        QStringLiteral("Fake server now running."),
    };
}

bool echoRequested()
{
    return qgetenv("TALLOWICK_ZELT_ECHO") == "1";
}
