// One supervisor engine on fake platform services, in temporary folders.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include <QFile>
#include <QTemporaryDir>

#include "common/text/text_files.h"
#include "tests/qt_printers.h"
#include "platform/desktop.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fakes.h"
#include "platform/linux/posix_processes.h"
#include "common/settings/settings_file.h"
#include "common/settings/settings_record.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/mail/mail_notifier.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/lifecycle/resource_limits.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/desktop_link.h"
#include "supervisor/supervision/links/schedule_link.h"
#include "supervisor/supervision/links/web_link.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/supervisor.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/telnet/telnet_client.h"

// One supervisor on fakes; several may share a registry and an instance tally.
struct Instance {
    QTemporaryDir folder;
    QTemporaryDir programFolder;
    FakeClock clock;
    FakeEventWait wait{&clock};
    std::shared_ptr<MemoryRegistryStore> registry;
    FakeInstanceLocks instances;
    InstanceLocks* locks = &instances;
    FakeOwnProcess self;
    FakeProcessLauncher fakeProcesses;
    std::unique_ptr<PosixProcessLauncher> realProcesses;
    ProcessLauncher* processes = &fakeProcesses;
    NoDesktop noDesktop;
    Desktop* desktop = &noDesktop;
    FolderWatch* folderWatch = nullptr;  // none: the control-file check polls
    ScriptedPrompter prompter;
    std::unique_ptr<Supervisor> engine;
    /// Notices the engine mailed; none goes out on the network.
    std::vector<MailNotice> mailNotices;

    explicit Instance(std::shared_ptr<MemoryRegistryStore> reg = std::make_shared<MemoryRegistryStore>(),
                      std::shared_ptr<int> tally = std::make_shared<int>(0))
        : registry(std::move(reg)), instances(std::move(tally))
    {
    }

    /// Real processes instead of recorded ones.
    void useRealProcesses()
    {
        realProcesses = std::make_unique<PosixProcessLauncher>();
        processes = realProcesses.get();
    }

    Supervisor& make(const QString& commandLine = QString())
    {
        engine = std::make_unique<Supervisor>(SupervisorPlatform{clock, wait, *registry, *locks, self, *processes, *desktop, folderWatch},
                                              StartupInfo{programFolder.path(), folder.path(), commandLine});
        engine->setPrompter(&prompter);
        engine->mail().setTransport([this](const MailNotice& n) { mailNotices.push_back(n); });
        return *engine;
    }
    Supervisor& load(const QString& commandLine = QString())
    {
        make(commandLine).startUp();
        return *engine;
    }
    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    QStringList logTexts() const
    {
        QStringList texts;
        // Recent lines hold the newest eleven, newest first; the prefix is 20 characters.
        for (const QString& line : engine->log().recentLines())
            if (!line.isEmpty())
                texts.prepend(line.mid(20));
        return texts;
    }
    void writeFileIn(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(writeFile(path(name), bytes).ok()); }
    void writeSettings(const QStringList& lines) { ASSERT_TRUE(writeFile(path(QStringLiteral("tallowick.cfg")), crlfLines(lines)).ok()); }
};

/// A fresh instance's tallowick.cfg lines, some (numbered from 1) replaced.
inline QStringList settingsWith(std::initializer_list<std::pair<int, const char*>> values)
{
    // A fresh instance's values.
    QStringList lines{"0", "0", "0", "0", "0", "0", "5", "0", "", "you@example.com", "", "", "",
                      "0", "0", "0", "1", "1", "0", "0", "5", "0", "1", "", "", "0"};
    for (const auto& [line, value] : values)
        lines[line - 1] = QString::fromLatin1(value);
    return lines;
}

inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
