// Tries one program after another until one shows the file: a program that ends in failure soon
// after its start has not, and says so in the reasons logged when none did.
#include "platform/linux/desktop_editor.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include "common/text/command_words.h"

namespace {

QString findProgram(const QString& name, const QProcessEnvironment& env)
{
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).isExecutable() ? name : QString();
    const QStringList dirs = env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QString() : QStandardPaths::findExecutable(name, dirs);
}

// The terminal that runs a terminal editor: $TERMINAL, else Debian's alternative.
QStringList terminalWords(const QProcessEnvironment& env)
{
    const std::optional<QStringList> own = splitCommandWords(env.value(QStringLiteral("TERMINAL")));
    if (own && !own->isEmpty()) {
        QStringList words = *own;
        words[0] = findProgram(words[0], env);
        if (!words[0].isEmpty())
            return words;
    }
    const QString fallback = findProgram(QStringLiteral("x-terminal-emulator"), env);
    return fallback.isEmpty() ? QStringList() : QStringList{fallback};
}

// $VISUAL, $EDITOR or $BROWSER as the user wrote it, when its program is installed; empty with a
// note when unusable.
QStringList namedProgram(const char* variable, const QProcessEnvironment& env, QStringList& notes)
{
    const QString name = QLatin1Char('$') + QLatin1String(variable);
    const QString value = env.value(QLatin1String(variable));
    const std::optional<QStringList> words = splitCommandWords(value);
    if (!words || words->isEmpty()) {
        notes << (value.trimmed().isEmpty() ? name + QStringLiteral(" is not set") : name + QStringLiteral(" cannot be read as words"));
        return {};
    }
    if (findProgram(words->first(), env).isEmpty()) {
        notes << name + QStringLiteral(" names ") + words->first() + QStringLiteral(", which is not installed");
        return {};
    }
    return *words;
}

QString exitText(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED)
        return QStringLiteral("ended with status ") + QString::number(info.si_status);
    return QStringLiteral("was ended by signal ") + QString::number(info.si_status);
}

// One open request: starts each attempt in turn until one holds.
class AttemptChain : public QObject {
public:
    AttemptChain(std::vector<OpenAttempt> attempts, QStringList notes, QString target, const QProcessEnvironment& env,
                 int settleMs, Editor::Failed failed, QObject* parent)
        : QObject(parent), m_attempts(std::move(attempts)), m_notes(std::move(notes)), m_target(std::move(target)),
          m_env(env.toStringList()), m_settleMs(settleMs), m_failed(std::move(failed))
    {
    }
    ~AttemptChain() override { closeWatch(); }

    void next()
    {
        closeWatch();
        while (m_index < m_attempts.size()) {
            const OpenAttempt& a = m_attempts[m_index++];
            int err = 0;
            m_pid = spawn(a, &err);
            if (m_pid <= 0) {
                m_notes << a.name + QStringLiteral(" could not be started: ") + QString::fromLocal8Bit(std::strerror(err));
                continue;
            }
            m_current = a.name;
            watch();
            return;
        }
        if (m_failed)
            m_failed(QStringLiteral("Cannot open ") + m_target + QStringLiteral(": ") + m_notes.join(QStringLiteral("; ")));
        deleteLater();
    }

private:
    pid_t spawn(const OpenAttempt& a, int* err)
    {
        std::vector<QByteArray> argBytes{QFile::encodeName(a.program)};
        for (const QString& arg : a.arguments)
            argBytes.push_back(arg.toLocal8Bit());
        std::vector<QByteArray> envBytes;
        for (const QString& e : m_env)
            envBytes.push_back(e.toLocal8Bit());
        std::vector<char*> argv, envp;
        for (QByteArray& b : argBytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        for (QByteArray& b : envBytes)
            envp.push_back(b.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        *err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return *err == 0 ? pid : -1;
    }

    void watch()
    {
        m_settled = false;
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        if (m_pidfd >= 0) {
            m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { reap(); });
        } else {
            // No pidfd (an old kernel): look now and then instead.
            m_poll = new QTimer(this);
            connect(m_poll, &QTimer::timeout, this, [this] { reap(); });
            m_poll->start(250);
        }
        QTimer::singleShot(m_settleMs, this, [this, pid = m_pid] {
            if (pid == m_pid)
                m_settled = true;
        });
    }

    void reap()
    {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) != 0) {
            // Reaped by someone else: no status to judge by; take it as shown.
            done();
            return;
        }
        if (info.si_pid == 0)
            return;
        const bool failed = info.si_code != CLD_EXITED || info.si_status != 0;
        if (failed && !m_settled) {
            m_notes << m_current + QLatin1Char(' ') + exitText(info);
            m_pid = 0;
            next();
            return;
        }
        done();
    }

    void done()
    {
        m_pid = 0;
        closeWatch();
        deleteLater();
    }

    void closeWatch()
    {
        delete m_notifier;
        m_notifier = nullptr;
        delete m_poll;
        m_poll = nullptr;
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pidfd = -1;
    }

    std::vector<OpenAttempt> m_attempts;
    size_t m_index = 0;
    QStringList m_notes;
    QString m_target;
    QStringList m_env;
    int m_settleMs;
    Editor::Failed m_failed;
    QString m_current;
    pid_t m_pid = 0;
    int m_pidfd = -1;
    bool m_settled = false;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
};

}  // namespace

const QStringList& commonEditors()
{
    static const QStringList names{
        QStringLiteral("gedit"),    QStringLiteral("gnome-text-editor"), QStringLiteral("kate"),
        QStringLiteral("kwrite"),   QStringLiteral("mousepad"),          QStringLiteral("xed"),
        QStringLiteral("pluma"),    QStringLiteral("featherpad"),        QStringLiteral("leafpad"),
        QStringLiteral("l3afpad"),  QStringLiteral("geany"),             QStringLiteral("xedit"),
    };
    return names;
}

std::vector<OpenAttempt> openAttempts(const QString& target, bool browse, const QProcessEnvironment& env,
                                      QStringList& notes)
{
    std::vector<OpenAttempt> attempts;
    if (const QString opener = findProgram(QStringLiteral("xdg-open"), env); !opener.isEmpty())
        attempts.push_back({opener, {target}, QStringLiteral("xdg-open")});
    else
        notes << QStringLiteral("xdg-open is not installed");

    if (browse) {
        if (QStringList words = namedProgram("BROWSER", env, notes); !words.isEmpty()) {
            const QString program = findProgram(words.takeFirst(), env);
            attempts.push_back({program, words << target, QStringLiteral("$BROWSER")});
        }
        if (const QString program = findProgram(QStringLiteral("x-www-browser"), env); !program.isEmpty())
            attempts.push_back({program, {target}, QStringLiteral("x-www-browser")});
        else
            notes << QStringLiteral("x-www-browser is not installed");
        return attempts;
    }

    // Terminal editors, in a terminal of their own: the supervisor's output is no place to type.
    const QStringList terminal = terminalWords(env);
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const QStringList words = namedProgram(variable, env, notes);
        if (words.isEmpty())
            continue;
        const QString name = QLatin1Char('$') + QLatin1String(variable);
        if (terminal.isEmpty()) {
            notes << name + QStringLiteral(" needs a terminal: $TERMINAL is not set and x-terminal-emulator is not installed");
            continue;
        }
        attempts.push_back({terminal.first(), terminal.mid(1) << QStringLiteral("-e") << words << target,
                            name + QStringLiteral(" in ") + QFileInfo(terminal.first()).fileName()});
    }

    bool anyEditor = false;
    for (const QString& editor : commonEditors()) {
        if (const QString program = findProgram(editor, env); !program.isEmpty()) {
            attempts.push_back({program, {target}, editor});
            anyEditor = true;
        }
    }
    if (!anyEditor)
        notes << QStringLiteral("none of ") + commonEditors().join(QStringLiteral(", ")) + QStringLiteral(" is installed");
    return attempts;
}

DesktopEditor::DesktopEditor(QProcessEnvironment env, int settleMs)
    : m_env(std::move(env)), m_settleMs(settleMs), m_attempts(std::make_unique<QObject>())
{
}

DesktopEditor::~DesktopEditor() = default;

void DesktopEditor::open(const QString& path, Failed failed)
{
    run(path, false, std::move(failed));
}

void DesktopEditor::browse(const QString& url, Failed failed)
{
    run(url, true, std::move(failed));
}

void DesktopEditor::run(const QString& target, bool browse, Failed failed)
{
    QStringList notes;
    std::vector<OpenAttempt> attempts = openAttempts(target, browse, m_env, notes);
    auto* chain = new AttemptChain(std::move(attempts), std::move(notes), target, m_env, m_settleMs, std::move(failed),
                                   m_attempts.get());
    chain->next();
}
