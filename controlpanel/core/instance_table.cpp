// The instance table.
#include "controlpanel/core/instance_table.h"

#include <cerrno>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/settings/number_text.h"
#include "common/text/text_files.h"
#include "controlpanel/core/supervisors.h"

namespace {

const QString kPidFile = QStringLiteral("tallowick.pid");
const QString kDisableFile = QStringLiteral("disable.cmd");
const QString kShutdownFile = QStringLiteral("shutdown.cmd");
constexpr int kPidReadTries = 3;
// Coarse file times (one kernel tick) can hide a change made within the same tick as the read.
constexpr qint64 kSettleNs = 1'000'000'000;

qint64 nanos(const struct timespec& t)
{
    return qint64{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

qint64 nowNs()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanos(t);
}

// A file exists when it can be opened for reading.
bool openable(const QString& path)
{
    QFile f(path);
    return QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly);
}

}  // namespace

InstanceTable::InstanceTable(Supervisors& supervisors, std::function<void(int ms)> wait)
    : m_supervisors(supervisors), m_wait(std::move(wait))
{
}

void InstanceTable::FindConfigFolders()
{
    entries.clear();
    for (const QString& home : homeFolders) {
        if (home.isEmpty())
            break;
        // The file system's own order, as the folder lists them.
        const QStringList names = QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString& name : names) {
            if (static_cast<int>(entries.size()) >= kMaxInstances)
                return;
            const QString folder = home + name + QLatin1Char('/');
            if (fileExistsNoCase(folder, QStringLiteral("tkcignore.me")))
                continue;
            if (!fileExistsNoCase(folder, QStringLiteral("wwwconfig.cfg")) && !fileExistsNoCase(folder, QStringLiteral("schedule.txt")))
                continue;
            InstanceEntry e;
            e.Folder = folder;
            e.canonicalFolder = QFileInfo(folder).canonicalFilePath();
            entries.push_back(e);
        }
    }
}

void InstanceTable::LoadTallowicks()
{
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        entries[i].Disabled = disableFileExists(i) ? 1 : 0;
        LoadTallowickPid(i);
    }
}

void InstanceTable::LoadTallowickPid(int index)
{
    InstanceEntry& e = entries[index];
    e.stamp = stampOf(e);
    const QString path = e.stamp.path;
    e.pidFileWrittenMs = e.stamp.writtenNs / 1'000'000;
    if (!openable(path)) {
        e.Pid = kNoPidFile;
        return;
    }
    for (int attempt = 1;; ++attempt) {
        const std::optional<QStringList> lines = readLines(path);
        if (lines && !lines->isEmpty()) {
            const double value = std::round(parseLeadingNumber(lines->first()).value_or(0));
            e.Pid = value >= 0 && value <= 2147483647.0 ? static_cast<qint32>(value) : 0;
            if (lines->size() >= 2) {
                const QString named = lines->at(1);
                if (named + QLatin1Char('/') != e.Folder && named != e.canonicalFolder)
                    e.Pid = kNoPidFile;
            }
            return;
        }
        if (attempt >= kPidReadTries) {
            e.Pid = 0;
            return;
        }
        m_wait(1000);
        if (index >= static_cast<int>(entries.size()))
            return;  // rescanned meanwhile
    }
}

PidFileStamp InstanceTable::stampOf(const InstanceEntry& e) const
{
    PidFileStamp s;
    struct stat st {};
    const QByteArray folder = QFile::encodeName(e.Folder);
    if (::stat(folder.constData(), &st) == 0)
        s.folderChangeNs = nanos(st.st_mtim);
    // Finding the name in another case lists the folder: only when the folder changed.
    s.path = s.folderChangeNs == e.stamp.folderChangeNs && !e.stamp.path.isEmpty() ? e.stamp.path : findFile(e.Folder.chopped(1), kPidFile);
    if (::stat(QFile::encodeName(s.path).constData(), &st) == 0) {
        s.inode = static_cast<qint64>(st.st_ino);
        s.changeNs = nanos(st.st_mtim) > nanos(st.st_ctim) ? nanos(st.st_mtim) : nanos(st.st_ctim);
        s.writtenNs = nanos(st.st_mtim);
        s.size = st.st_size;
    }
    const qint64 newest = s.changeNs > s.folderChangeNs ? s.changeNs : s.folderChangeNs;
    s.settled = nowNs() - newest > kSettleNs;
    return s;
}

bool InstanceTable::pidFileChanged(InstanceEntry& e) const
{
    if (!e.stamp.settled)
        return true;
    const PidFileStamp now = stampOf(e);
    return now.folderChangeNs != e.stamp.folderChangeNs || now.path != e.stamp.path || now.inode != e.stamp.inode
        || now.changeNs != e.stamp.changeNs || now.size != e.stamp.size;
}

void InstanceTable::refreshRunning(int index)
{
    InstanceEntry& e = entries[index];
    if (pidFileChanged(e))
        LoadTallowickPid(index);
    if (index >= static_cast<int>(entries.size()))
        return;
    const bool valid = e.Pid > 0 && e.Pid != kNoPidFile;
    // A supervisor on its way out has taken its PID file away but still holds the folder: a
    // second one started now would be refused.
    e.Running = (valid && m_supervisors.isSupervisor(e.Pid, e.pidFileWrittenMs)) || m_supervisors.folderHolder(e.Folder.chopped(1)) > 0
        ? 1
        : 0;
}

void InstanceTable::refreshAll()
{
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        refreshRunning(i);
}

int InstanceTable::StartTallowick(int index)
{
    int err = 0;
    // The supervisor takes its working folder as its instance folder.
    m_supervisors.start(supervisorProgram, {}, entries[index].Folder, &err);
    return err;
}

int InstanceTable::StopTallowick(int index)
{
    const QString folder = entries[index].Folder.chopped(1);
    return writeFile(findFile(folder, kShutdownFile), QByteArray()).err;
}

int InstanceTable::DisableTallowick(int index)
{
    InstanceEntry& e = entries[index];
    if (e.Disabled != 0)
        return 0;
    const int err = writeFile(findFile(e.Folder.chopped(1), kDisableFile), QByteArray()).err;
    e.Disabled = 1;
    return err;
}

int InstanceTable::EnableTallowick(int index)
{
    InstanceEntry& e = entries[index];
    if (e.Disabled != 1)
        return 0;
    const QString path = findFile(e.Folder.chopped(1), kDisableFile);
    const int err = QFile::remove(path) || !QFileInfo::exists(path) ? 0 : EACCES;
    e.Disabled = 0;
    return err;
}

bool InstanceTable::disableFileExists(int index) const
{
    return openable(findFile(entries[index].Folder.chopped(1), kDisableFile));
}

QString InstanceTable::name(int index) const
{
    return entries[index].Folder.chopped(1).section(QLatin1Char('/'), -1);
}

int InstanceTable::find(const QString& name) const
{
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (this->name(i) == name)
            return i;
    return -1;
}

qint64 InstanceTable::serverPid(int index) const
{
    const std::optional<QStringList> lines = readLines(findFile(entries[index].Folder.chopped(1), QStringLiteral("PROCESS.PID")));
    if (!lines || lines->isEmpty())
        return -1;
    bool ok = false;
    const qint64 pid = lines->first().trimmed().toLongLong(&ok);
    return ok ? pid : -1;
}
