// The 26 values of tallowick.cfg, named as the settings dialog names them.
#pragma once

#include <cstdint>

#include <QString>

struct SettingsRecord {
    uint8_t CBStartTallowickMinMax = 0;  // 1: supervisor window minimised at start
    uint8_t BTN_StartServerMinMax = 0;   // server window: 0 normal, 1 minimized, 2 hidden
    int32_t RestartMins = 0;             // forced restart every N minutes, 0 never
    uint8_t CBWriteLogFile = 0;          // 1: entries also go to Tallowick.log
    double Priority = 0;                 // 0 normal .. 5 above normal, held as read
    int16_t RestartDelay = 0;            // seconds before restarting a crashed server
    int32_t CheckServerTmr = 5000;       // watchdog interval, milliseconds (seconds in the file)
    uint8_t ExtraChecks = 0;             // 1: no frozen-window check
    QString SMTPServer;
    QString EmailAddress;
    QString LXServerIP;
    QString TelnetUsername;
    QString Telnetpassword;
    int16_t LoopMins = 0;
    int16_t LoopCrashes = 0;
    int32_t CpuAffinity = 0;             // bit N-1 = processor N, 0 all
    uint8_t QueryDisable = 1;
    uint8_t AllowPublicServers = 1;
    uint8_t MaxClients = 0;
    uint8_t SoftStart = 0;               // 1: no soft start
    uint8_t MaxQueryFails = 5;
    int16_t StartupDelay = 0;            // seconds before the first launch
    int16_t EmailLog = 1;
    QString EmailUserName;
    QString EmailPassword;
    uint8_t CpuAffinityOnlyOnStart = 0;
};

/// The recipient a fresh settings file carries until the user sets one.
inline const char* const kPlaceholderEmailAddress = "you@example.com";
