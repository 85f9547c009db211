// Runtime folder.
#include "platform/linux/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

RuntimeFolder runtimeFolder()
{
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && QDir(env).exists())
        return {env, {}};

    const QString path = QDir::tempPath() + QStringLiteral("/tallowick-") + QString::number(::getuid());
    const QByteArray raw = QFile::encodeName(path);
    auto refused = [&path](const QString& why) {
        return RuntimeFolder{{}, QStringLiteral("%1 refused: %2; it must be a folder of uid %3 with mode 0700")
                                     .arg(path, why)
                                     .arg(::getuid())};
    };
    if (::mkdir(raw.constData(), 0700) != 0 && errno != EEXIST)
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    // Checked on the open folder itself, so nothing can be swapped in between.
    const int fd = ::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refused(errno == ELOOP || errno == ENOTDIR ? QStringLiteral("a link or not a folder")
                                                          : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (st.st_uid != ::getuid())
        why = QStringLiteral("owned by uid %1").arg(st.st_uid);
    else if ((st.st_mode & 022) != 0)
        why = QStringLiteral("mode %1, others could have put names in it").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));  // an older version made it 0755
    ::close(fd);
    if (!why.isEmpty())
        return refused(why);
    return {path, {}};
}

QString adoptRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return {};
    const RuntimeFolder folder = runtimeFolder();
    if (folder.path.isEmpty())
        return folder.problem;
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path).constData(), 1);
    return {};
}
