// The successor of a supervisor that handed over.
#include "supervisor/supervision/hand_over/successor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "common/self_update/update_files.h"
#include "common/settings/number_text.h"
#include "common/text/byte_text.h"
#include "common/text/text_files.h"

namespace {

bool slotRecordPresent(const QString& programFolder, int slot)
{
    return fileExistsNoCase(programFolder, updateCommandLineFile(slot));
}

}  // namespace

QStringList successorWords(const QString& programFolder, int slot)
{
    return {programFolder + QStringLiteral("/tallowick"), QString::fromLatin1(kAfterUpdateOption),
            QStringLiteral("/UPTK%1").arg(slot)};
}

SuccessorWait awaitSuccessorTurn(const QString& programFolder, int slot, const std::function<qint64()>& folderHolder,
                                 const SuccessorTimes& times)
{
    QElapsedTimer waited;
    waited.start();
    SuccessorWait wait;
    for (;;) {
        if (!slotRecordPresent(programFolder, slot)) {
            wait.turn = SuccessorTurn::Taken;
            return wait;
        }
        // The panel deletes the signal once the program is replaced; a panel that died leaves it
        // unheld. Either way nobody will copy any more.
        if (wait.reason.isEmpty()) {
            if (!fileExistsNoCase(programFolder, kUpdateSignalFile))
                wait.reason = QStringLiteral("replaced");
            else if (!updateSignalHeld(programFolder))
                wait.reason = QStringLiteral("gone");
            else if (waited.elapsed() >= times.updateMs)
                wait.reason = QStringLiteral("late");
        }
        // Free only once the predecessor has gone; held by another supervisor, which either takes
        // the slot (the panel's restart) or ends.
        if (!wait.reason.isEmpty()) {
            wait.holder = folderHolder();
            if (wait.holder == 0) {
                wait.turn = SuccessorTurn::Resume;
                return wait;
            }
            if (waited.elapsed() >= times.lockMs) {
                wait.turn = SuccessorTurn::Blocked;
                return wait;
            }
        }
        ::usleep(static_cast<useconds_t>(times.stepMs) * 1000);
    }
}

int runSuccessor(const char* program, const char* slotOption, const std::function<qint64()>& folderHolder)
{
    const QString programPath = textFromBytes(program);
    const QString programFolder = QFileInfo(programPath).absolutePath();
    const QString option = textFromBytes(slotOption);
    const double slot = parseLeadingNumber(option.mid(5)).value_or(0);
    if (!option.startsWith(QLatin1String("/UPTK"), Qt::CaseInsensitive) || slot < 1 || slot > 255) {
        std::fprintf(stderr, "tallowick: %s: the update slot must be a number from 1 to 255\n", slotOption);
        return 1;
    }
    const SuccessorWait wait = awaitSuccessorTurn(programFolder, static_cast<int>(slot), folderHolder);
    if (wait.turn == SuccessorTurn::Taken)
        return 0;
    if (wait.turn == SuccessorTurn::Blocked) {
        std::fprintf(stderr, "tallowick: the instance folder stays supervised by tallowick pid %lld; update slot %s not resumed\n",
                     static_cast<long long>(wait.holder), slotOption);
        return 2;
    }
    // The program file, not this process's image: after the copy it is the new program.
    const std::string resumed = std::string(kResumedOption) + wait.reason.toStdString();
    std::vector<char*> argv{const_cast<char*>(program), const_cast<char*>(resumed.c_str()), const_cast<char*>(slotOption),
                            nullptr};
    ::execv(program, argv.data());
    std::fprintf(stderr, "tallowick: cannot run %s: %s\n", program, std::strerror(errno));
    return 1;
}

QString resumedEntry(const QString& reason)
{
    if (reason == QLatin1String("gone"))
        return QStringLiteral("Update: the control panel ended during the update - Tallowick restarted itself on the program in place");
    if (reason == QLatin1String("late"))
        return QStringLiteral("Update: the update did not finish within 20 s - Tallowick restarted itself on the program in place");
    return QStringLiteral("Update: Tallowick restarted itself after the update");
}
