// The shell lines sent to a Linux host and the readers of what its shell answers.
#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

/// How a Linux command line is started: a "cd" into its folder first (empty: none), then the
/// start line, which puts the program in the background with its output discarded.
struct RemoteStart {
    QString cdLine;
    QString startLine;
};

/// A command with "/" among its first three characters runs in the folder of its program:
/// /srv/a/start.sh +map x gives "cd /srv/a/" and "./start.sh +map x > /dev/null&". Any other runs
/// in the login's home folder: "cd; ./name args > /dev/null&". Words are quoted for the shell
/// wherever they hold more than plain characters, so no value can add a command. Nothing when
/// a quote is left open or no program is named.
std::optional<RemoteStart> remoteStart(const QString& command);

/// Answers that no echo of the command itself can contain: the echo shows TK-ALIVE-""4242, the
/// shell prints TK-ALIVE-4242.
QByteArray answerMarker(const char* word, const QString& pid);
/// "kill <pid>", answered with TK-KILLED-<pid> or, when there is no such process of the
/// user's, TK-GONE-<pid>.
QString killLine(const QString& pid);
/// Whether the process still exists: TK-ALIVE-<pid> or TK-GONE-<pid>.
QString checkLine(const QString& pid);

/// Asks the host when the process started: TK-START-<pid>, its boot id and field 22 of its
/// /proc/<pid>/stat (the comm field may hold blanks: the fields are counted after it).
QString startTimeLine(const QString& pid);
/// The start time in the answer to startTimeLine once its line is whole: empty text when the
/// process is gone or the host has no such record, nothing while the line is not whole.
std::optional<QString> startTimeAnswer(const QByteArray& text, const QString& pid);

/// True when the text ends with `prompt`, blanks after it aside: what a program prints last
/// before it waits for input. "Last login: ..." in the middle of a greeting is no login prompt.
bool endsWithPrompt(const QByteArray& text, QByteArrayView prompt);

/// The process id of a job line such as "[1] 4242", once the line is whole; empty while none
/// is. Only digits count: the id goes into later shell lines.
QString jobPid(const QByteArray& text);
