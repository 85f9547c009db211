// The program dialog's logic.
#include "controlpanel/core/program_choice.h"

#include "common/text/arguments.h"
#include "common/text/text_files.h"
#include "supervisor/config/known_programs.h"

QString commandPathFor(const QString& treeFolder, const QString& fileName, const QString& selectedFolder)
{
    QString path = treeFolder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Relative to the instance folder, which the supervisor resolves "./" against.
    if (path.startsWith(selectedFolder))
        path = QStringLiteral("./") + path.mid(selectedFolder.size());
    return joinArguments({path + fileName});
}

QString commandLineWarnings(const QString& line)
{
    QString warnings;
    const QString upper = line.toUpper();
    if (runsProgram(line, QStringLiteral("ZELT.EXE")) && !upper.contains(QLatin1String("-CONSOLE")))
        warnings += QStringLiteral("WARNING: -console option missing from command line\n");
    if (runsProgram(line, QStringLiteral("SRCDS.EXE")) && !upper.contains(QLatin1String("-CONSOLE")))
        warnings += QStringLiteral("WARNING: -console option missing from command line\n");
    if (upper.contains(QLatin1String("STEAM.EXE")))
        warnings += QStringLiteral("WARNING: steam.exe will not work correctly. Stand alone servers required for correct operation. (these are a free download)\n");
    return warnings;
}

bool isOfferedProgram(const QFileInfo& file)
{
    return file.isFile() && file.isExecutable();
}

int saveCommandLine(const QString& selectedFolder, SaveTarget target, const QString& line)
{
    const QString folder = selectedFolder.endsWith(QLatin1Char('/')) ? selectedFolder.chopped(1) : selectedFolder;
    if (target == SaveTarget::WwwConfig)
        // A command line may hold passwords (+rcon_password): the file is the owner's alone.
        return writeFileAtomically(findFile(folder, QStringLiteral("wwwconfig.cfg")),
                                   crlfLines({QStringLiteral("Run ") + line}), FileMode::Private).err;
    return writeFileAtomically(findFile(folder, QStringLiteral("schedule.txt")),
                               crlfLines({QStringLiteral("99 99 99 99 99 ") + line}), FileMode::Private).err;
}
