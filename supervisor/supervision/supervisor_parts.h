// The coordinator's records and parts, for its own source files only.
#pragma once

#include "common/settings/settings_file.h"
#include "common/settings/settings_record.h"
#include "platform/error_report.h"
#include "platform/logging_prompter.h"
#include "supervisor/config/wwwconfig.h"
#include "supervisor/log/event_log.h"
#include "supervisor/mail/mail_notifier.h"
#include "supervisor/schedule/schedule.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/command_line/server_command_line.h"
#include "supervisor/supervision/hand_over/hand_over.h"
#include "supervisor/supervision/instance_folder/control_files.h"
#include "supervisor/supervision/instance_folder/pid_files.h"
#include "supervisor/supervision/lifecycle/resource_limits.h"
#include "supervisor/supervision/lifecycle/restart_pacer.h"
#include "supervisor/supervision/lifecycle/server_lifecycle.h"
#include "supervisor/supervision/links/desktop_link.h"
#include "supervisor/supervision/links/mail_link.h"
#include "supervisor/supervision/links/schedule_link.h"
#include "supervisor/supervision/links/web_link.h"
#include "supervisor/supervision/query_check/query_check.h"
#include "supervisor/supervision/watchdog/watchdog.h"
#include "supervisor/supervision/window_check/window_check.h"
#include "supervisor/telnet/telnet_client.h"

/// The records every part shares: what the window shows, the log, the settings.
struct Supervisor::Records {
    Records(Supervisor& s, const Clock& clock)
        : log(clock),
          headlessPrompter(log),
          errors(log, headlessPrompter),
          settingsFile(settings, log, errors),
          www(log, errors, [&s](const QString& text) { return s.web().replacePageKeywords(text); })
    {
    }

    SupervisorState state;
    EventLog log;
    LoggingPrompter headlessPrompter;
    StandardErrorReport errors;
    SettingsRecord settings;
    SettingsFile settingsFile;
    RemoteAccess remoteAccess;
    WwwConfig www;
};

struct Supervisor::Parts {
    Parts(Supervisor& s, const EngineContext& c)
        : pidFiles(s.m_paths.instanceFolder, &c.log),
          limits(c),
          pacer(c),
          commandLine(c),
          windows(c),
          mailNotifier(c.log, c.platform.clock),
          mail(c, mailNotifier, pacer),
          telnet(c.log, c.settings, [this] { pacer.holdRestarts(true); }),
          controlFiles(c),
          query(c, commandLine, [this] { return watchdog.cycles(); }, [this] { return lifecycle.pid(); }),
          watchdog(c, {lifecycle, windows, query, limits, pacer, commandLine, telnet}),
          lifecycle(c, {pidFiles, limits, pacer, commandLine, watchdog, windows, query, telnet, schedule, handOver, mail}),
          handOver(c, lifecycle, commandLine),
          web(c, {lifecycle, pacer, commandLine, query, windows, controlFiles, watchdog, schedule, s.settingsFile(), mailNotifier}),
          scheduleLink(c, {lifecycle, pacer, commandLine, controlFiles, handOver, web}),
          schedule(scheduleLink, c.platform.clock),
          desktop(c)
    {
        telnet.keepRecordsIn(s.m_paths.instanceFolder);
    }

    PidFiles pidFiles;
    ResourceLimits limits;
    RestartPacer pacer;
    ServerCommandLine commandLine;
    WindowCheck windows;
    MailNotifier mailNotifier;
    MailLink mail;
    TelnetClient telnet;
    ControlFiles controlFiles;
    QueryCheck query;
    Watchdog watchdog;
    ServerLifecycle lifecycle;
    HandOver handOver;
    WebLink web;
    ScheduleLink scheduleLink;
    Schedule schedule;
    DesktopLink desktop;
};

