// tkcontrol --help.
#include "controlpanel/usage_text.h"

#include "common/about/program_info.h"

QString tkcontrolUsage()
{
    return QStringLiteral(
               "Usage: tkcontrol [--home FOLDER] [/START]\n"
               "       tkcontrol [--home FOLDER] --list\n"
               "       tkcontrol [--home FOLDER] --start|--stop|--disable|--enable NAME...\n"
               "       tkcontrol [--home FOLDER] --update [NEW-PROGRAM]\n"
               "       tkcontrol --help | --version\n"
               "\n"
               "The control panel of the Tallowick instances below one home folder. Every folder\n"
               "there that holds wwwconfig.cfg or schedule.txt (and no tkcignore.me) is an\n"
               "instance; Start runs the tallowick beside tkcontrol in it.\n"
               "\n"
               "  --home FOLDER  the home folder (default: tkcontrol's own folder when it holds\n"
               "                 tallowick and is yours to write, else ~/servers)\n"
               "  /START         start every stopped instance, then exit\n"
               "  --list         one line per instance: name, Enabled/Disabled, Running/Stopped,\n"
               "                 supervisor pid, server pid (tab-separated, - when none)\n"
               "  --start, --stop, --disable, --enable NAME...\n"
               "                 act on the named instance folders and wait up to 30 s until\n"
               "                 each got there; prints each one's line\n"
               "  --update [NEW-PROGRAM]\n"
               "                 replace the tallowick beside tkcontrol with NEW-PROGRAM (default:\n"
               "                 tallowick.bin there) while every server keeps running: each\n"
               "                 supervisor hands its server over and resumes it on the new\n"
               "                 program. Prints each step, then every instance left on the old\n"
               "                 program or not running again\n"
               "\n"
               "Exit status: 0 when every named instance reached its state (--update: when every\n"
               "instance that ran runs the new program), 1 for an unknown name, a failed action,\n"
               "a wait that ran out, an instance left on the old program or a usage error.\n"
               "\n"
               "User guide: %1\n"
               "Manual page: man tkcontrol\n")
        .arg(guidePath());
}
