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
    {"QUAKE3.EXE", {"q3ded", "ioq3ded"}},
    {"UCC.EXE", {"ucc-bin"}},
    {"ZIVERIVORUZARE.EXE", {"steamcmd", "steamcmd.sh"}},
};

}  // namespace

bool runsProgram(const QString& launchLine, const QString& windowsName)
{
    if (launchLine.toUpper().contains(windowsName.toUpper()))
        return true;
    const QString word = firstWordOf(launchLine).text;
    const QString program = word.mid(word.lastIndexOf(QLatin1Char('/')) + 1);
    for (const LinuxNames& row : kLinuxNames) {
        if (windowsName.compare(QLatin1String(row.windowsName), Qt::CaseInsensitive) == 0)
            return row.programs.contains(program);
    }
    return false;
}
