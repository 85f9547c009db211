// The instance table.
#include "controlpanel/core/instance_table.h"

#include <cerrno>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "common/settings/number_text.h"
#include "common/text/folder_names.h"
#include "common/text/secret_words.h"
#include "common/text/text_files.h"
#include "controlpanel/core/instance_facts.h"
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
    return readFileBytes(path).has_value();
}

QByteArray native(const QString& path)
{
    return bytesFromText(path);
}

}  // namespace

InstanceTable::InstanceTable(Supervisors& supervisors, std::function<void(int ms)> wait)
    : m_supervisors(supervisors), m_wait(std::move(wait))
{
}

void InstanceTable::scanFolders()
{
    m_slots.clear();
    for (const QString& home : m_homeFolders) {
        if (home.isEmpty())
            break;
        // The file system's own order, as the folder lists them.
        for (const QString& name : folderEntries(home, EntryKind::Folders)) {
            const QString folder = home + name + QLatin1Char('/');
            if (fileExistsNoCase(folder, QStringLiteral("tkcignore.me")))
                continue;
            if (!fileExistsNoCase(folder, QStringLiteral("wwwconfig.cfg")) && !fileExistsNoCase(folder, QStringLiteral("schedule.txt")))
                continue;
            Slot slot;
            slot.entry.folder = folder;
            slot.canonicalFolder = canonicalFolder(folder);
            m_slots.push_back(slot);
        }
    }
}

void InstanceTable::readInstances()
{
    for (int i = 0; i < count(); ++i) {
        refreshDisabled(i);
        readPidFile(i);
    }
}

bool InstanceTable::refreshDisabled(int index)
{
    return m_slots[index].entry.disabled = disableFileExists(index);
}

void InstanceTable::readPidFile(int index)
{
    Slot& slot = m_slots[index];
    InstanceEntry& e = slot.entry;
    slot.stamp = stampOf(slot);
    const QString path = slot.stamp.path;
    slot.pidFileWrittenMs = slot.stamp.writtenNs / 1'000'000;
    if (!openable(path)) {
        e.supervisorPid.reset();
        return;
    }
    for (int attempt = 1;; ++attempt) {
        const std::optional<QStringList> lines = readLines(path);
        if (lines && !lines->isEmpty()) {
            const double value = std::round(parseLeadingNumber(lines->first()).value_or(0));
            const qint64 pid = value >= 0 && value <= 2147483647.0 ? static_cast<qint64>(value) : 0;
            e.supervisorPid = pid == kReservedPid ? std::nullopt : std::optional<qint64>(pid);
            if (lines->size() >= 2) {
                const QString named = folderFromLine(lines->at(1));
                if (named + QLatin1Char('/') != e.folder && named != slot.canonicalFolder)
                    e.supervisorPid.reset();
            }
            return;
        }
        if (attempt >= kPidReadTries) {
            e.supervisorPid = 0;
            return;
        }
        m_wait(1000);
        if (index >= count())
            return;  // rescanned meanwhile
    }
}

InstanceTable::PidFileStamp InstanceTable::stampOf(const Slot& slot) const
{
    PidFileStamp s;
    struct stat st {};
    const QByteArray folder = native(slot.entry.folder);
    if (::stat(folder.constData(), &st) == 0)
        s.folderChangeNs = nanos(st.st_mtim);
    // Finding the name in another case lists the folder: only when the folder changed.
    s.path = s.folderChangeNs == slot.stamp.folderChangeNs && !slot.stamp.path.isEmpty()
        ? slot.stamp.path
        : findFile(slot.entry.folder.chopped(1), kPidFile);
    if (::stat(native(s.path).constData(), &st) == 0) {
        s.inode = static_cast<qint64>(st.st_ino);
        s.changeNs = nanos(st.st_mtim) > nanos(st.st_ctim) ? nanos(st.st_mtim) : nanos(st.st_ctim);
        s.writtenNs = nanos(st.st_mtim);
        s.size = st.st_size;
    }
    const qint64 newest = s.changeNs > s.folderChangeNs ? s.changeNs : s.folderChangeNs;
    s.settled = nowNs() - newest > kSettleNs;
    return s;
}

bool InstanceTable::pidFileChanged(const Slot& slot) const
{
    if (!slot.stamp.settled)
        return true;
    const PidFileStamp now = stampOf(slot);
    return now.folderChangeNs != slot.stamp.folderChangeNs || now.path != slot.stamp.path || now.inode != slot.stamp.inode
        || now.changeNs != slot.stamp.changeNs || now.size != slot.stamp.size;
}

void InstanceTable::refreshRunning(int index)
{
    if (pidFileChanged(m_slots[index]))
        readPidFile(index);
    if (index >= count())
        return;
    Slot& slot = m_slots[index];
    const std::optional<qint64> pid = slot.entry.supervisorPid;
    // A supervisor on its way out has taken its PID file away but still holds the folder: a
    // second one started now would be refused.
    slot.entry.running = (pid && *pid > 0 && m_supervisors.isSupervisor(*pid, slot.pidFileWrittenMs))
        || m_supervisors.folderHolder(folderPath(index)) > 0;
}

void InstanceTable::refreshAll()
{
    for (int i = 0; i < count(); ++i)
        refreshRunning(i);
}

int InstanceTable::startSupervisor(int index)
{
    int err = 0;
    // The supervisor takes its working folder as its instance folder.
    m_supervisors.start(m_supervisorProgram, {}, m_slots[index].entry.folder, &err);
    return err;
}

int InstanceTable::shutDownSupervisor(int index)
{
    return writeFile(findFile(folderPath(index), kShutdownFile), QByteArray()).err;
}

int InstanceTable::disableInstance(int index)
{
    InstanceEntry& e = m_slots[index].entry;
    if (e.disabled)
        return 0;
    const int err = writeFile(findFile(folderPath(index), kDisableFile), QByteArray()).err;
    e.disabled = true;
    return err;
}

int InstanceTable::enableInstance(int index)
{
    InstanceEntry& e = m_slots[index].entry;
    if (!e.disabled)
        return 0;
    const QString path = findFile(folderPath(index), kDisableFile);
    const int err = ::unlink(native(path).constData()) == 0 || errno == ENOENT ? 0 : errno;
    e.disabled = false;
    return err;
}

bool InstanceTable::disableFileExists(int index) const
{
    return openable(findFile(folderPath(index), kDisableFile));
}

QString InstanceTable::name(int index) const
{
    return folderPath(index).section(QLatin1Char('/'), -1);
}

int InstanceTable::find(const QString& name) const
{
    for (int i = 0; i < count(); ++i)
        if (this->name(i) == name)
            return i;
    return -1;
}

int InstanceTable::resolve(const QString& given, const QString& workingFolder, QString* why) const
{
    QString name = given;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (const int exact = find(name); exact >= 0)
        return exact;
    if (name.contains(QLatin1Char('/'))) {
        const QString path = name.startsWith(QLatin1Char('/')) ? name : workingFolder + QLatin1Char('/') + name;
        const QString real = canonicalFolder(path);
        for (int i = 0; i < count() && !real.isEmpty(); ++i)
            if (m_slots[i].canonicalFolder == real)
                return i;
        *why = QStringLiteral("no instance folder ") + given;
        return -1;
    }
    std::vector<int> matches;
    for (int i = 0; i < count(); ++i)
        if (this->name(i).compare(name, Qt::CaseInsensitive) == 0)
            matches.push_back(i);
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty()) {
        *why = QStringLiteral("no instance folder ") + given;
    } else {
        QStringList names;
        for (const int i : matches)
            names << this->name(i);
        names.sort();
        *why = given + QStringLiteral(" is ambiguous: ") + names.join(QStringLiteral(", "));
    }
    return -1;
}

QString InstanceTable::commandLine(int index) const
{
    return savedRunLine(folderPath(index));
}

int InstanceTable::port(int index) const
{
    return serverPortOf(commandLine(index));
}

qint64 InstanceTable::serverPid(int index) const
{
    const std::optional<QStringList> lines = readLines(findFile(folderPath(index), QStringLiteral("PROCESS.PID")));
    if (!lines || lines->isEmpty())
        return -1;
    bool ok = false;
    const qint64 pid = lines->first().trimmed().toLongLong(&ok);
    return ok ? pid : -1;
}
