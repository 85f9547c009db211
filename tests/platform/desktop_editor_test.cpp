// The editor and browser chain against programs of our own on PATH: scripts that write down how
// they were called and end as the case says.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "platform/linux/desktop_editor.h"
#include "tests/qt_printers.h"

namespace {

struct FakePrograms {
    QTemporaryDir dir;
    QProcessEnvironment env;

    FakePrograms()
    {
        env.insert(QStringLiteral("PATH"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
    }
    QString calls() const { return dir.filePath(QStringLiteral("calls")); }
    // A program that records its name and arguments on one line, then ends with `status`.
    void add(const QString& name, int status)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" >> '%1'\nexit %2\n").arg(calls()).arg(status).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList recorded() const
    {
        QFile f(calls());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Runs events until the chain has ended: told a failure, or a program took the file.
void runUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

}  // namespace

TEST(DesktopEditor, FallsBackAlongTheChainUntilOneProgramTakesTheFile)
{
    const struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> programs;
        std::vector<std::pair<const char*, const char*>> variables;
        std::vector<const char*> want;  // calls, in order; the file's path stands for %F
    } cases[] = {
        {"xdg-open works", {{"xdg-open", 0}, {"gedit", 0}}, {{"VISUAL", "vim"}}, {"xdg-open %F"}},
        {"visual in the user's terminal",
         {{"xdg-open", 3}, {"vim", 0}, {"myterm", 0}, {"x-terminal-emulator", 0}, {"gedit", 0}},
         {{"VISUAL", "vim -p"}, {"TERMINAL", "myterm"}},
         {"xdg-open %F", "myterm -e vim -p %F"}},
        {"editor in the system's terminal",
         {{"xdg-open", 4}, {"nano", 0}, {"x-terminal-emulator", 0}},
         {{"EDITOR", "nano"}},
         {"xdg-open %F", "x-terminal-emulator -e nano %F"}},
        {"a failing terminal passes on",
         {{"xdg-open", 3}, {"vim", 0}, {"nano", 0}, {"x-terminal-emulator", 1}, {"mousepad", 0}},
         {{"VISUAL", "vim"}, {"EDITOR", "nano"}},
         {"xdg-open %F", "x-terminal-emulator -e vim %F", "x-terminal-emulator -e nano %F", "mousepad %F"}},
        {"common editors in order, a failing one passes on",
         {{"xdg-open", 3}, {"gedit", 1}, {"mousepad", 0}, {"leafpad", 0}},
         {},
         {"xdg-open %F", "gedit %F", "mousepad %F"}},
        {"no xdg-open at all", {{"kate", 0}}, {}, {"kate %F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrograms fake;
        for (const auto& [program, status] : c.programs)
            fake.add(QLatin1String(program), status);
        for (const auto& [name, value] : c.variables)
            fake.env.insert(QLatin1String(name), QLatin1String(value));
        const QString file = fake.dir.filePath(QStringLiteral("wwwconfig.cfg"));
        QStringList want;
        for (const char* w : c.want)
            want << QString::fromLatin1(w).replace(QLatin1String("%F"), file);

        QString failure;
        {
            DesktopEditor editor(fake.env, 3000);
            editor.open(file, [&](const QString& why) { failure = why; });
            runUntil([&] { return !failure.isEmpty() || fake.recorded().size() >= want.size(); });
            // Long enough for a wrongly started next program to show.
            runUntil([] { return false; }, 300);
        }
        EXPECT_EQ(fake.recorded(), want);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

TEST(DesktopEditor, NothingThatTakesTheFileIsLoggedWithTheFileAndEveryReason)
{
    FakePrograms fake;
    fake.add(QStringLiteral("xdg-open"), 3);
    fake.add(QStringLiteral("gedit"), 2);
    fake.env.insert(QStringLiteral("VISUAL"), QStringLiteral("vim"));
    fake.add(QStringLiteral("vim"), 0);
    fake.env.insert(QStringLiteral("EDITOR"), QStringLiteral("emacs -nw"));
    const QString file = fake.dir.filePath(QStringLiteral("schedule.txt"));
    QString failure;
    DesktopEditor editor(fake.env, 3000);
    editor.open(file, [&](const QString& why) { failure = why; });
    runUntil([&] { return !failure.isEmpty(); });
    ASSERT_FALSE(failure.isEmpty());
    const std::string text = failure.toStdString();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot open ") + file + QStringLiteral(": "))) << text;
    for (const char* reason : {"xdg-open ended with status 3", "$VISUAL needs a terminal",
                               "$EDITOR names emacs, which is not installed", "gedit ended with status 2"})
        EXPECT_TRUE(failure.contains(QLatin1String(reason))) << reason << " in " << text;
    EXPECT_EQ(fake.recorded(), (QStringList{QStringLiteral("xdg-open ") + file, QStringLiteral("gedit ") + file}));

    FakePrograms bare;
    QString none;
    DesktopEditor empty(bare.env, 3000);
    empty.open(file, [&](const QString& why) { none = why; });
    EXPECT_TRUE(none.contains(QStringLiteral("xdg-open is not installed"))) << none.toStdString();
    EXPECT_TRUE(none.contains(QStringLiteral("$VISUAL is not set"))) << none.toStdString();
    EXPECT_TRUE(none.contains(QStringLiteral("none of gedit"))) << none.toStdString();
}

TEST(DesktopEditor, AnEditorThatEndsInErrorAfterItsStartIsNotReplaced)
{
    // A user who leaves the editor with an error status has seen the file: no second editor.
    FakePrograms fake;
    fake.add(QStringLiteral("mousepad"), 0);
    QFile slow(fake.dir.filePath(QStringLiteral("gedit")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write(QStringLiteral("#!/bin/sh\necho \"gedit $*\" >> '%1'\n/bin/sleep 1\nexit 1\n").arg(fake.calls()).toUtf8());
    slow.close();
    slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString failure;
    DesktopEditor editor(fake.env, 200);
    const QString file = fake.dir.filePath(QStringLiteral("template.html"));
    editor.open(file, [&](const QString& why) { failure = why; });
    runUntil([] { return false; }, 2500);
    const QStringList calls = fake.recorded();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_FALSE(calls.join(QLatin1Char('\n')).contains(QStringLiteral("mousepad")));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(DesktopEditor, TheWebPageGoesToTheBrowserTheUserNamed)
{
    FakePrograms fake;
    fake.add(QStringLiteral("xdg-open"), 3);
    fake.add(QStringLiteral("firefox"), 0);
    fake.add(QStringLiteral("x-www-browser"), 0);
    fake.env.insert(QStringLiteral("BROWSER"), QStringLiteral("firefox"));
    QString failure;
    DesktopEditor editor(fake.env, 3000);
    editor.browse(QStringLiteral("http://127.0.0.1:8080/"), [&](const QString& why) { failure = why; });
    runUntil([&] { return fake.recorded().size() >= 2; });
    runUntil([] { return false; }, 300);
    EXPECT_EQ(fake.recorded(), (QStringList{QStringLiteral("xdg-open http://127.0.0.1:8080/"),
                                            QStringLiteral("firefox http://127.0.0.1:8080/")}));
    EXPECT_TRUE(failure.isEmpty());
}
