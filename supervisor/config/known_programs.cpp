// Known server programs.
#include "supervisor/config/known_programs.h"

#include <QStringList>

#include "supervisor/config/server_path.h"

namespace {

struct LinuxNames {
    const char* windowsName;
    QStringList programs;
};

const LinuxNames kLinuxNames[] = {
    {"ZELT.EXE", {"zelt", "hlds_linux", "hlds_run"}},
    {"SRCDS.EXE", {"srcds_linux", "srcds_run"}},
    {"CODMP.EXE", {"cod_lnxded"}},
    {"CODUOMP.EXE", {"coduo_lnxded"}},
    {"COD2MP_S.EXE", {"cod2_lnxded"}},
    {"ETDED.EXE", {"etded", "etded.x86"}},
    // Debian's openarena-server, and the quake3-server that game-data-packager builds, are
    // scripts that run ioq3ded.
    {"QUAKE3.EXE", {"q3ded", "ioq3ded", "openarena-server", "quake3-server"}},
    {"UCC.EXE", {"ucc-bin"}},
    {"ZIVERIVORUZARE.EXE", {"steamcmd", "steamcmd.sh"}},
};

bool isLinuxProgramOf(const QString& path, const QString& windowsName)
{
    const QString program = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    for (const LinuxNames& row : kLinuxNames) {
        if (windowsName.compare(QLatin1String(row.windowsName), Qt::CaseInsensitive) == 0)
            return row.programs.contains(program);
    }
    return false;
}

// zelt told to play Quake 3 answers that game's query, so it is taken for that game.
bool isZeltPlayingQuake3(const QString& launchLine, const QString& windowsName)
{
    const QString path = firstWordOf(launchLine).text;
    if (windowsName.compare(QLatin1String("QUAKE3.EXE"), Qt::CaseInsensitive) != 0
        || path.mid(path.lastIndexOf(QLatin1Char('/')) + 1) != QLatin1String("zelt"))
        return false;
    const QStringList words = launchLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words.at(i).compare(QLatin1String("-game"), Qt::CaseInsensitive) == 0)
            return words.at(i + 1).compare(QLatin1String("q3"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

}  // namespace

bool runsProgram(const QString& launchLine, const QString& windowsName)
{
    return launchLine.toUpper().contains(windowsName.toUpper())
           || isLinuxProgramOf(firstWordOf(launchLine).text, windowsName) || isZeltPlayingQuake3(launchLine, windowsName);
}

bool executablesRun(const QStringList& programs, const QString& windowsName)
{
    for (const QString& program : programs) {
        if (program.contains(windowsName, Qt::CaseInsensitive) || isLinuxProgramOf(program, windowsName))
            return true;
    }
    return false;
}
