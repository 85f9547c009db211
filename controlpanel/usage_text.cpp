// tkcontrol --help.
#include "controlpanel/usage_text.h"

#include "common/about/program_info.h"

QString tkcontrolUsage()
{
    return QStringLiteral(
               "Usage: tkcontrol [--home FOLDER] [/START]\n"
               "       tkcontrol [--home FOLDER] --list [--json]\n"
               "       tkcontrol [--home FOLDER] [--wait SECONDS] --start|--stop|--disable|--enable NAME...\n"
               "       tkcontrol [--home FOLDER] --update [NEW-PROGRAM]\n"
               "       tkcontrol --help | --version\n"
               "\n"
               "The control panel of the Tallowick instances below one home folder. Every folder\n"
               "there that holds wwwconfig.cfg or schedule.txt (and no tkcignore.me) is an\n"
               "instance; Start runs the tallowick beside tkcontrol in it.\n"
               "\n"
               "  --home FOLDER  the home folder (default: ~/servers; tkcontrol's own folder when\n"
               "                 it holds tallowick, is yours to write and is no bin folder)\n"
               "  /START         start every stopped instance, then exit\n"
               "  --list         one line per instance: name, Enabled/Disabled, Running/Stopped,\n"
               "                 supervisor pid, server pid, port, command line (tab-separated,\n"
               "                 - when not known; names escaped as \\t \\n \\e \\xNN)\n"
               "  --json         with --list: the same table as a JSON array\n"
               "  --start, --stop, --disable, --enable NAME...\n"
               "                 act on the named instance folders (a name, NAME/, a path, or a\n"
               "                 unique match in any case) and wait until each got there; a start\n"
               "                 is done when the server runs. Prints each one's line\n"
               "  --wait SECONDS how long to wait (default 15)\n"
               "  --update [NEW-PROGRAM]\n"
               "                 replace the tallowick beside tkcontrol with NEW-PROGRAM (default:\n"
               "                 tallowick.bin there) while every server keeps running: each\n"
               "                 supervisor hands its server over and resumes it on the new\n"
               "                 program. Prints each step, then every instance left on the old\n"
               "                 program or not running again\n"
               "\n"
               "Exit status: 0 when every named instance reached its state (--update: when every\n"
               "instance that ran runs the new program), 1 for an unknown or ambiguous name, a\n"
               "failed action, a wait that ran out (with what the instance waits for), an instance\n"
               "left on the old program or a usage error.\n"
               "\n"
               "User guide: %1\n"
               "Manual page: man tkcontrol\n")
        .arg(guidePath());
}
