// tkcmdline<n>.dat: how the supervisor that hands over was started, for the one that resumes.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ResumeArguments {
    bool headless = false;  // started with --headless
    QStringList options;    // the leading options as written (/L1, /FR30, /SC ...)
    QString line;           // the server command line, "LOAD" when wwwconfig.cfg holds it
};

/// The record: a first line an older supervisor reads as a command line (its unknown first
/// token is skipped), then one field per line, each "<tag> <byte count>:<bytes>", so a field
/// holds any bytes, line ends included.
QByteArray encodeResumeArguments(const ResumeArguments& arguments);

/// What a record says: the fields of one written by encodeResumeArguments, or else the
/// command line of the first line (the old one-line form, or a record whose fields are damaged).
struct StoredCommandLine {
    std::optional<ResumeArguments> arguments;
    QString firstLine;
};
StoredCommandLine decodeResumeArguments(const QByteArray& bytes);

/// True when `args` resume an update slot (/UPTK<n> first) whose record says --headless.
bool resumesHeadless(const QString& programFolder, const QStringList& args);
