#include "common/about/program_info.h"

#include <cstdio>
#include <cstring>

#include <QFileInfo>

InfoRequest infoRequest(int argc, char** argv)
{
    if (argc != 2)
        return InfoRequest::None;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
        return InfoRequest::Help;
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)
        return InfoRequest::Version;
    return InfoRequest::None;
}

QString releaseText()
{
    return QStringLiteral(TALLOWICK_RELEASE);
}

QString versionText(const QString& program)
{
    return program + QLatin1Char(' ') + releaseText() + QLatin1Char('\n')
        + QStringLiteral("Qt %1 (built with Qt %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
        + QStringLiteral("MIT licence: free to use, copy, change and pass on; no warranty.\n");
}

QString guidePath()
{
    // No QCoreApplication exists yet when --help is answered, so the program's own path comes
    // from the kernel. Relative to it the guide is found under any prefix, DESTDIR included.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        const QString beside = QFileInfo(program).absolutePath() + QStringLiteral("/" TALLOWICK_DOCDIR_BELOW_BIN "/README.md");
        if (QFileInfo::exists(beside))
            return QFileInfo(beside).canonicalFilePath();
    }
    return QStringLiteral(TALLOWICK_INSTALLED_DOCDIR "/README.md");
}

int printInfo(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}
