// The 26 values of tallowick.cfg, in the order of its lines.
#pragma once

#include <cstdint>

#include <QString>

struct SettingsRecord {
    uint8_t startMinimized = 0;  // 1: supervisor window minimised at start
    uint8_t serverWindowMode = 0;   // server window: 0 normal, 1 minimized, 2 hidden
    int32_t restartMins = 0;             // forced restart every N minutes, 0 never
    uint8_t writeLogFile = 0;          // 1: entries also go to Tallowick.log
    double priority = 0;                 // 0 normal .. 5 above normal, held as read
    int16_t restartDelay = 0;            // seconds before restarting a crashed server
    int32_t checkIntervalMs = 5000;       // watchdog interval, milliseconds (seconds in the file)
    uint8_t frozenCheckOff = 0;             // 1: no frozen-window check
    QString smtpServer;
    QString emailAddress;
    QString linuxHost;
    QString telnetUser;
    QString telnetPassword;
    int16_t loopMins = 0;
    int16_t loopCrashes = 0;
    int32_t cpuAffinity = 0;             // bit N-1 = processor N, 0 all
    uint8_t queryDisabled = 1;
    uint8_t allowPublicServers = 1;
    uint8_t maxClients = 0;
    uint8_t softStartOff = 0;               // 1: no soft start
    uint8_t maxQueryFails = 5;
    int16_t startupDelay = 0;            // seconds before the first launch
    int16_t emailLog = 1;
    QString emailUser;
    QString emailPassword;
    uint8_t cpuAffinityOnlyOnStart = 0;
};

/// The recipient a fresh settings file carries until the user sets one.
inline const char* const kPlaceholderEmailAddress = "you@example.com";
