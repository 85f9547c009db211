// The bound on the servers' output files, with real writers: the file a server holds stays under
// its bound whatever happens to its name, and the watching thread sleeps while no one writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/linux/output_bound.h"
#include "platform/linux/posix_processes.h"
#include "tests/child_process.h"

namespace {

using namespace std::chrono_literals;
using testkit::waitUntil;

constexpr qint64 kBound = 512 * 1024;

// About 2 MB/s, in writes of 20 kB.
const QString kFlood = QStringLiteral("while :; do head -c 20000 /dev/zero; sleep 0.01; done");

StartRequest shell(const QString& script, const QString& folder, const QString& output)
{
    return {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}, folder, output, PriorityClass::Normal};
}

// Size of the file the process writes its output to, named or not.
qint64 outputSize(qint64 pid)
{
    struct stat st {};
    return stat(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), &st) == 0 ? st.st_size : -1;
}

// Wake-ups of this process's output threads so far.
long outputThreadWakeUps()
{
    long total = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string dir = "/proc/self/task/" + task.toStdString();
        std::ifstream comm(dir + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != kOutputThreadName)
            continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

struct Killer {
    std::vector<std::unique_ptr<ServerProcess>*> processes;
    ~Killer()
    {
        for (auto* p : processes) {
            if (*p) {
                (*p)->killTree();
                (*p)->waitForExit(5000);
            }
        }
    }
};

// Largest size of the process's output file over `span`.
qint64 largestOver(qint64 pid, std::chrono::milliseconds span)
{
    qint64 largest = 0;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        largest = std::max(largest, outputSize(pid));
        std::this_thread::sleep_for(10ms);
    }
    return largest;
}

}  // namespace

TEST(OutputBound, HoldsForTheFileTheServerWritesWhateverBecomesOfItsName)
{
    const struct { const char* what; std::function<void(const std::string& log, const std::string& dir)> act; } cases[] = {
        {"removed", [](const std::string& log, const std::string&) { ASSERT_EQ(unlink(log.c_str()), 0); }},
        {"renamed", [](const std::string& log, const std::string&) { ASSERT_EQ(rename(log.c_str(), (log + ".old").c_str()), 0); }},
        {"replaced by a link", [](const std::string& log, const std::string& dir) {
             ASSERT_EQ(unlink(log.c_str()), 0);
             ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), log.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("console.log"));
        PosixProcessLauncher launcher;
        launcher.boundOutput(log, kBound);
        int error = 0;
        std::unique_ptr<ServerProcess> p = launcher.start(shell(kFlood, dir.path(), log), &error);
        Killer killer{{&p}};
        ASSERT_TRUE(p) << std::strerror(error);
        ASSERT_TRUE(waitUntil([&] { return QFile(log + QStringLiteral(".1")).size() > 0; }, 10s));
        c.act(QFile::encodeName(log).toStdString(), QFile::encodeName(dir.path()).toStdString());
        // Unbounded, 3 s of the flood would be 6 MB; bounded, the file turns every half MB.
        const qint64 largest = largestOver(p->pid(), 3s);
        EXPECT_LT(largest, 4 * kBound);
        EXPECT_GT(largest, 0);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
    }
}

TEST(OutputBound, FollowsTheOutputOfAServerTakenOver)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("console.log"));
    auto first = std::make_unique<PosixProcessLauncher>();
    int error = 0;
    std::unique_ptr<ServerProcess> started = first->start(shell(kFlood, dir.path(), log), &error);
    ASSERT_TRUE(started) << std::strerror(error);
    const qint64 pid = started->pid();
    const quint64 startTime = started->startTime();
    // The first supervisor goes, leaving its server running; the file has lost its name meanwhile.
    started.reset();
    first.reset();
    ASSERT_EQ(unlink(QFile::encodeName(log).constData()), 0);

    PosixProcessLauncher second;
    second.boundOutput(log, kBound);
    std::unique_ptr<ServerProcess> adopted = second.adopt(pid, startTime);
    Killer killer{{&adopted}};
    ASSERT_TRUE(adopted);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(largestOver(pid, 3s), 4 * kBound);
    EXPECT_TRUE(waitUntil([&] { return QFile(log + QStringLiteral(".1")).size() > 0; }, 5s));
}

TEST(OutputBound, SleepsWhileQuietAndBatchesChattyOutput)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("console.log"));
    PosixProcessLauncher launcher;
    launcher.boundOutput(log, kBound);
    int error = 0;
    std::unique_ptr<ServerProcess> quiet = launcher.start(shell(QStringLiteral("sleep 30; true"), dir.path(), log), &error);
    std::unique_ptr<ServerProcess> chatty;
    Killer killer{{&quiet, &chatty}};
    ASSERT_TRUE(quiet) << std::strerror(error);
    std::this_thread::sleep_for(300ms);
    const long before = outputThreadWakeUps();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(outputThreadWakeUps(), before);

    // 50 lines a second for 3 s: 150 writes, seen in a handful of looks.
    chatty = launcher.start(shell(QStringLiteral("while :; do echo a line of output; sleep 0.02; done"), dir.path(), log), &error);
    ASSERT_TRUE(chatty) << std::strerror(error);
    const long start = outputThreadWakeUps();
    std::this_thread::sleep_for(3s);
    const long woken = outputThreadWakeUps() - start;
    EXPECT_LE(woken, 10);
    EXPECT_GE(woken, 1);
}
