// What every part of the supervisor engine is given: the platform, the shared records and the
// instance's folders.
#pragma once

#include <QString>

class Clock;
class ErrorReport;
class EventLog;
class EventWait;
class Desktop;
class FolderWatch;
class InstanceLocks;
class OwnProcess;
class ProcessLauncher;
class Prompter;
class RegistryStore;
class SupervisorState;
class WwwConfig;
struct RemoteAccess;
struct SettingsRecord;

/// The operating-system services the engine runs on; real ones in the program, fakes in tests.
struct SupervisorPlatform {
    Clock& clock;
    EventWait& wait;
    RegistryStore& registry;
    InstanceLocks& instances;
    OwnProcess& self;
    ProcessLauncher& processes;
    Desktop& desktop;
    // Lets the control-file check sleep while the instance folder holds none; without it the
    // check runs every 2 s.
    FolderWatch* folderWatch = nullptr;
};

/// The folders of this instance, fixed by start-up before the first part acts.
struct InstancePaths {
    QString instanceFolder;  // no trailing slash
    QString programFolder;   // folder of the supervisor's executable
};

/// Where the program stands in its tear-down; long waits give up once it has ended.
struct Lifetime {
    bool closing = false;
    bool ended = false;
};

/// The services and records the parts share. Each part owns its own state; these are the
/// coordinator's, lent to all.
struct EngineContext {
    SupervisorPlatform& platform;
    SupervisorState& state;
    EventLog& log;
    ErrorReport& errors;
    Prompter* const& prompterSlot;
    SettingsRecord& settings;
    RemoteAccess& remoteAccess;
    WwwConfig& www;
    const InstancePaths& paths;
    const Lifetime& lifetime;

    Prompter& prompter() const { return *prompterSlot; }
    const QString& instanceFolder() const { return paths.instanceFolder; }
    const QString& programFolder() const { return paths.programFolder; }
    bool ended() const { return lifetime.ended; }
    bool closing() const { return lifetime.closing; }
    /// Waits with events running, in steps of at most 20 s; gives up once the program has ended.
    void waitSeconds(int seconds) const;
};
