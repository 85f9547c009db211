// File helpers.
#include "common/text/text_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

int writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

}  // namespace

QString findFile(const QString& folder, const QString& name)
{
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(folder.isEmpty() ? QStringLiteral("/") : folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return exact;
}

bool fileExistsNoCase(const QString& folder, const QString& name)
{
    return QFileInfo::exists(findFile(folder, name));
}

std::optional<QStringList> readLines(const QString& path, int* err)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err)
            *err = errno;
        return std::nullopt;
    }
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (err)
                *err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, n);
    }
    ::close(fd);

    QStringList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = data.size();
        qsizetype stop = end;
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        lines << QString::fromUtf8(data.constData() + start, stop - start);
        start = last ? data.size() : end + 1;
    }
    return lines;
}

int writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode)
{
    const QFileInfo info(path);
    // Replace only what could have been rewritten in place: a file we may not write stays.
    if (info.exists() && !info.isDir() && ::access(native(path).constData(), W_OK) != 0)
        return errno;
    const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-")
                         + QString::number(getpid());
    const QByteArray tempName = native(temp);
    ::unlink(tempName.constData());
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int err = writeAll(fd, data);
    if (err == 0 && ::fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && info.isDir())
        err = EISDIR;
    if (err == 0 && ::rename(tempName.constData(), native(path).constData()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tempName.constData());
    return err;
}

int appendToFile(const QString& path, const QByteArray& data)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int err = writeAll(fd, data);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

int writeFile(const QString& path, const QByteArray& data)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int err = writeAll(fd, data);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}
