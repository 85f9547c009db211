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

}  // namespace

bool runsProgram(const QString& launchLine, const QString& windowsName)
{
    return launchLine.toUpper().contains(windowsName.toUpper())
           || isLinuxProgramOf(firstWordOf(launchLine).text, windowsName);
}

bool executablesRun(const QStringList& programs, const QString& windowsName)
{
    for (const QString& program : programs) {
        if (program.contains(windowsName, Qt::CaseInsensitive) || isLinuxProgramOf(program, windowsName))
            return true;
    }
    return false;
}
