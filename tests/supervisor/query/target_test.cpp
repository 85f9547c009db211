// Query target detection from launched command lines, and the query step of each cycle.
#include "supervisor/query/query_target.h"

#include <gtest/gtest.h>

#include "tests/qt_printers.h"

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(QueryTarget, DetectsFromCommandLine)
{
    const struct {
        const char* line;
        const char* host;
        const char* port;
        int kind;
        int limit;
    } cases[] = {
        {"quake3.exe +set dedicated 2 +set net_port 27961", "127.0.0.1", "27961", 22, 0},
        {"srcds.exe -game cstrike +maxplayers 16 -port 27020 +ip 10.0.0.5", "10.0.0.5", "27020", 7, 16},
        {"srcds.exe -game cstrike +ip 10.0.0.5 -ip 10.0.0.6", "10.0.0.6", "27015", 7, 0},  // last option wins
        {"srcds.exe +hostport 27020 -port 27030", "127.0.0.1", "27030", 7, 0},
        {"SERVER.EXE port=7777 Multihome=192.168.1.2", "192.168.1.2", " 7778", 12, 0},
        {"server.exe -log", "127.0.0.1", "1717", 12, 0},
        {"c:\\games\\SERVER.EXE port=7777", "", "", 0, 0},  // not at the very start
        {"ucc.exe server DM-Deck16?game=x?maxplayers=12 port=7777", "127.0.0.1", "7777", 0, 12},
        {"ucc.exe server DM-Deck16", "127.0.0.1", "SCAN", 0, 0},
        {"mohaa_server.exe +set net_port 12300", "127.0.0.1", " 12300", 4, 0},
        {"moh_spearhead_server.exe", "127.0.0.1", "12203", 4, 0},
        {"zelt.exe -game cstrike -port  27016 +maxplayers 16", "127.0.0.1", "27016", 1, 16},
        {"zelt.exe +port 27017 -port 27018", "127.0.0.1", "27018", 1, 0},
        {"zelt.exe +maxplayers 40000", "127.0.0.1", "SCAN", 1, 0},  // too big for 16 bits: refused
        {"/opt/tk/zelt -game q3 +set net_port 27961 -console", "127.0.0.1", "27961", 22, 0},  // plays Quake 3
        {"/opt/tk/zelt -game q3x -port 27019", "127.0.0.1", "27019", 1, 0},
        {"/opt/tk/hlds_run -game q3 -port 27019", "127.0.0.1", "27019", 1, 0},
        {"tribes.exe", "127.0.0.1", "SCAN", 18, 0},
        {"vc2ded.exe", "127.0.0.1", "SCAN", 19, 0},
        {"bf2_w32ded.exe +ip 1.2.3.4", "127.0.0.1", "SCAN", 11, 0},
        {"haloceded.exe -port 2305 -ip 10.1.1.1", "10.1.1.1", "2305", 13, 0},
        {"fearserver.exe -port 27889 -bindtoaddr 10.2.2.2", "10.2.2.2", "27889", 16, 0},
        {"quake2.exe +set port 27911 +set ip 10.3.3.3", "10.3.3.3", "27911", 21, 0},
        {"quake4ded.exe", "127.0.0.1", "28004", 23, 0},
        {"ETDED.EXE +set net_ip 10.4.4.4", "10.4.4.4", "27960", 9, 0},
        {"doom3ded.exe", "127.0.0.1", "27666", 15, 0},
        {"jk2ded.exe", "127.0.0.1", "28070", 5, 0},
        {"jampded.exe", "127.0.0.1", "29070", 6, 0},
        {"sof2mp.exe", "127.0.0.1", "20100", 8, 0},
        {"ofpr_server.exe +port 2305", "127.0.0.1", "2305", 10, 0},  // not the SERVER.EXE row
        {"coduomp.exe", "127.0.0.1", "28960", 3, 0},
        {"notepad.exe -port 1", "", "", 0, 0},
        {"", "", "", 0, 0},
        // Several rows match: the last one wins.
        {"codmp.exe +set fs_game quake3.exe", "127.0.0.1", "27960", 22, 0},
        // Linux programs, matched by the first word's file name.
        {"/srv/hl/hlds_run -game cstrike -port 27016", "127.0.0.1", "27016", 1, 0},
        {"srcds_run +hostport 27020", "127.0.0.1", "27020", 7, 0},
        {"cod_lnxded +set net_port 28961", "127.0.0.1", "28961", 2, 0},
        {"./cod2_lnxded +set net_port 28962 +set net_ip 10.5.5.5", "10.5.5.5", "28962", 17, 0},
        {"'/opt/q3/ioq3ded' +set net_port 27962", "127.0.0.1", "27962", 22, 0},
        {"/opt/ut/ucc-bin server DM-Deck16?maxplayers=8", "127.0.0.1", "SCAN", 0, 8},
        {"/usr/bin/env srcds_run", "", "", 0, 0},  // the program must be the first word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QueryTarget t = detectQueryTarget(q(c.line));
        EXPECT_EQ(t.host, q(c.host));
        EXPECT_EQ(t.port, q(c.port));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.playerLimit, c.limit);
    }
}

TEST(QueryTarget, OptionsAreReadAsTheServerReadsThem)
{
    // A whole word only, and the last one given: the server's IPv6 options are not its IPv4 ones.
    const struct {
        const char* line;
        const char* host;
        const char* port;
    } cases[] = {
        {"ioq3ded +set net_port6 27984 +set net_port 27983", "127.0.0.1", "27983"},
        {"ioq3ded +set net_port 27983 +set net_port6 27984", "127.0.0.1", "27983"},
        {"ioq3ded +set net_port6 27984", "127.0.0.1", "27960"},
        {"ioq3ded +set net_port 27961 +map q3dm1 +set net_port 27962", "127.0.0.1", "27962"},
        {"ioq3ded +set net_ip6 ::1 +set net_ip 127.0.0.2", "127.0.0.2", "27960"},
        {"ioq3ded +set net_ip 127.0.0.2 +set net_ip6 ::1", "127.0.0.2", "27960"},
        {"ioq3ded +set net_ip ::1 +set net_port 27990", "::1", "27990"},  // asked over IPv6
        {"ioq3ded +set net_portx 1 +set xnet_port 2", "127.0.0.1", "27960"},
        {"srcds_run -game x -hostport 27020 --port 9 -portal 3", "127.0.0.1", "27020"},
        {"SERVER.EXE hostport=9000 port=7777", "127.0.0.1", " 7778"},
        {"ucc.exe server DM-Deck16?port=7790?maxplayers=8", "127.0.0.1", "7790?maxplayers=8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QueryTarget t = detectQueryTarget(q(c.line));
        EXPECT_EQ(t.host, q(c.host));
        EXPECT_EQ(t.port, q(c.port));
    }
}

TEST(QueryTarget, PortsAcrossTheRangeOnTheCommandLineAreQueried)
{
    for (const char* port : {"1", "32767", "32768", "40001", "65535", "0", "65536", "x", "27983abc"}) {
        SCOPED_TRACE(port);
        const QueryTarget t = detectQueryTarget(q("ioq3ded +set net_port ") + q(port));
        EXPECT_EQ(t.port, q(port));
        const int want = q(port) == q("27983abc") ? 27983 : q(port).toInt();
        EXPECT_EQ(queryPortNumber(t.port), want > 0 && want <= 65535 ? want : 0);
    }
    // The rows that store the value as a number read it the same way.
    EXPECT_EQ(detectQueryTarget(q("mohaa_server.exe +set net_port 40001x")).port, q(" 40001"));
    EXPECT_EQ(detectQueryTarget(q("SERVER.EXE port=65534abc")).port, q(" 65535"));
}

TEST(QueryTarget, GameIsFoundBehindLaunchersAndWrappers)
{
    const struct {
        const char* name;
        const char* line;
        QStringList executables;  // of the server and its descendants
        const char* port;
        int kind;
    } cases[] = {
        {"Debian's launcher by name", "/usr/games/openarena-server +set net_port 27961 +map oa_dm1", {}, "27961", 22},
        {"game-data-packager's launcher", "/usr/games/quake3-server +set dedicated 1", {}, "27960", 22},
        {"the launcher's exec'd engine", "/srv/oa/run.sh +set net_port 27962",
         {q("/usr/lib/ioquake3/ioq3ded")}, "27962", 22},
        {"a wrapper's child", "./start.sh -game cstrike -port 27020",
         {q("/bin/bash"), q("/srv/css/srcds_linux")}, "27020", 7},
        {"a link under another name", "/srv/oa1/oa-server +set net_port 27963",
         {q("/usr/lib/ioquake3/ioq3ded")}, "27963", 22},
        {"a Windows program's name", "wine start.exe", {q("/srv/cod/CoDMP.exe")}, "28960", 2},
        {"no game among them", "./start.sh -port 27020", {q("/bin/bash"), q("/usr/bin/sleep")}, "", 0},
        // A name merely holding a Linux program's name is not that program.
        {"not a game program", "./start.sh", {q("/usr/bin/ioq3ded-helper")}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryTarget t = detectQueryTarget(q(c.line), true, c.executables);
        EXPECT_EQ(t.port, q(c.port));
        EXPECT_EQ(t.kind, c.kind);
    }
}

TEST(QueryTarget, FallsBackWithoutPortSearch)
{
    const struct {
        const char* line;
        const char* host;
        const char* port;
        int kind;
    } cases[] = {
        {"tribes.exe", "Win NT/XP", "REQD", 0},
        {"bf2.exe", "Win NT/XP", "REQD", 11},
        {"ucc.exe server DM-Deck16", "Win NT/XP", "REQD", 0},
        {"vc2ded.exe", "127.0.0.1", "19967", 0},
        {"zelt.exe -game cstrike", "127.0.0.1", "27015", 1},
        {"zelt.exe -port 27016", "127.0.0.1", "27016", 1},
        {"quake3.exe", "127.0.0.1", "27960", 22},  // rows with a known port are unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QueryTarget t = detectQueryTarget(q(c.line), false);
        EXPECT_EQ(t.host, q(c.host));
        EXPECT_EQ(t.port, q(c.port));
        EXPECT_EQ(t.kind, c.kind);
    }
}

TEST(QueryTarget, PortNumberIsTheNumericValueInRange)
{
    const struct {
        const char* port;
        int want;
    } cases[] = {
        {"27015", 27015}, {" 7778", 7778}, {"SCAN", 0}, {"SCANFAILED", 0}, {"REQD", 0},
        {"Not Admin", 0}, {"", 0}, {"-5", 0},
        // The whole range, above the old 16-bit limit too; outside it nothing is queried.
        {"1", 1}, {"32767", 32767}, {"32768", 32768}, {"40001", 40001}, {"65535", 65535},
        {"0", 0}, {"65536", 0}, {"x", 0}, {"99999999999999999999", 0},
        // Leading digits, as the games read their port option: what they bind is what is asked.
        {"27983abc", 27983}, {"+27983", 27983}, {"27983.9", 27983}, {"2.7e4", 2}, {"&H7FFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(queryPortNumber(q(c.port)), c.want);
    }
}

TEST(QueryTarget, DetectionLabelsShowTheLimitInForce)
{
    QueryTarget t{q("127.0.0.1"), q("27015"), 7, 16};
    QueryLabelChanges l = detectionLabels(t, 20);
    EXPECT_EQ(l.queryStatusText, q("Query Enabled"));
    EXPECT_EQ(l.queryIp, q("127.0.0.1"));
    EXPECT_EQ(l.queryPort, q("27015"));
    EXPECT_EQ(l.maxClients, q("MaxClients 16"));
    EXPECT_FALSE(l.currentPlayers.has_value());

    t.playerLimit = 0;
    EXPECT_EQ(detectionLabels(t, 20).maxClients, q("MaxClients 20"));
    EXPECT_EQ(detectionLabels(t, 0).maxClients, q("MaxClients N/A"));

    l = detectionLabels(QueryTarget{}, 20);
    EXPECT_EQ(l.queryStatusText, q("Query Disabled"));
    EXPECT_EQ(l.queryIp, q("(program not"));
    EXPECT_EQ(l.queryPort, q("known?)"));
    EXPECT_EQ(l.maxClients, q("MaxClients N/A"));
    EXPECT_EQ(l.currentPlayers, q("0/0"));
}

// Runs the query step over ticks 1..`ticks` as the engine would, carrying its state along.
struct QueryRun {
    QueryCycleInput in;
    int sent = 0;
    int searches = 0;
    int giveUps = 0;
    QStringList log;
    QString queryStatusText;

    QueryRun(const char* line, bool disabled = false)
    {
        in.launched = q(line);
        in.queryDisabled = disabled;
        in.target.port = q("stale");  // detection must replace what the last start left
    }

    void run(int ticks)
    {
        for (int tick = 1; tick <= ticks; ++tick) {
            in.tickCount = tick;
            const QueryCycleOutcome out = queryCycle(in);
            in.target = out.target;
            in.unansweredCount = out.unansweredCount;
            sent += out.sendQuery;
            searches += out.portSearch == PortSearchAction::Start;
            giveUps += out.portSearch == PortSearchAction::GiveUp;
            if (!out.logLine.isEmpty())
                log << out.logLine;
            if (out.labels.queryStatusText)
                queryStatusText = *out.labels.queryStatusText;
        }
    }
};

TEST(QueryTargetCycle, QueriesAKnownPortEveryCycle)
{
    QueryRun r("quake3.exe +set net_port 27961");
    r.run(1);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.queryStatusText, q("Query Enabled"));
    r.run(3);  // ticks 1..3 again: detection reruns at 1, unanswered count goes on
    EXPECT_EQ(r.in.unansweredCount, 4);
    EXPECT_EQ(r.queryStatusText, q("Query FAILURE!"));
    EXPECT_TRUE(r.log.isEmpty());

    r.in.unansweredCount = 9999;
    r.in.tickCount = 5;
    EXPECT_EQ(queryCycle(r.in).unansweredCount, 9999);
}

TEST(QueryTargetCycle, SendsToTheOnePortReading)
{
    QueryRun r("ioq3ded +set net_port 27983abc");
    r.in.tickCount = 1;
    const QueryCycleOutcome out = queryCycle(r.in);
    EXPECT_TRUE(out.sendQuery);
    EXPECT_EQ(out.port, 27983);
    EXPECT_EQ(out.labels.queryPort, q("27983abc"));
}

TEST(QueryTargetCycle, UnknownGameIsLookedForAmongTheRunningExecutables)
{
    QueryRun r("./start.sh -port 27020");
    QStringList running = {q("/bin/bash")};
    int asked = 0;
    r.in.runningExecutables = [&] {
        ++asked;
        return running;
    };
    r.run(3);
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.queryStatusText, q("Query Disabled"));
    EXPECT_EQ(asked, 3);
    // Once the cycles are no longer counted (50 and on), the process table is left alone.
    r.in.tickCount = 50;
    running << q("/srv/css/srcds_linux");
    EXPECT_FALSE(queryCycle(r.in).sendQuery);
    EXPECT_EQ(asked, 3);
    running.removeLast();

    // The wrapper starts the game late: the next cycle finds it and asks it.
    running << q("/srv/css/srcds_linux");
    r.in.tickCount = 4;
    const QueryCycleOutcome found = queryCycle(r.in);
    EXPECT_EQ(found.target.kind, 7);
    EXPECT_EQ(found.labels.queryStatusText, q("Query Enabled"));
    EXPECT_EQ(found.labels.queryPort, q("27020"));
    EXPECT_TRUE(found.sendQuery);
    EXPECT_EQ(found.port, 27020);

    // Once known, the processes are not looked at again until the next start.
    r.in.target = found.target;
    asked = 0;
    for (int tick = 5; tick <= 8; ++tick) {
        r.in.tickCount = tick;
        EXPECT_TRUE(queryCycle(r.in).sendQuery);
    }
    EXPECT_EQ(asked, 0);
}

TEST(QueryTargetCycle, SendsNothingForUnknownOrDisabled)
{
    QueryRun unknown("notepad.exe");
    unknown.run(20);
    EXPECT_EQ(unknown.sent + unknown.searches + unknown.giveUps, 0);
    EXPECT_EQ(unknown.queryStatusText, q("Query Disabled"));

    QueryRun disabled("quake3.exe", true);
    disabled.run(20);
    EXPECT_EQ(disabled.sent + disabled.searches + disabled.giveUps, 0);
    disabled.in.tickCount = 1;
    const QueryCycleOutcome out = queryCycle(disabled.in);
    EXPECT_EQ(out.labels.queryStatusText, q("Query Disabled"));
    EXPECT_EQ(out.labels.queryIp, QString());
    EXPECT_EQ(out.labels.queryPort, QString());

    // A port but kind 0: the step still counts and "sends"; the request layer sends nothing.
    QueryRun ucc("ucc.exe server ?maxplayers=12 port=7777");
    ucc.run(20);
    EXPECT_EQ(ucc.sent, 20);
    EXPECT_EQ(ucc.in.target.kind, 0);
    EXPECT_EQ(ucc.in.target.playerLimit, 12);
}

TEST(QueryTargetCycle, ScanStartsAtNinthCycleAndGivesUpOnceAtTenth)
{
    QueryRun r("tribes.exe");
    r.run(8);
    EXPECT_EQ(r.searches + r.giveUps + r.sent, 0);
    r.in.tickCount = 9;
    const QueryCycleOutcome ninth = queryCycle(r.in);
    EXPECT_EQ(ninth.portSearch, PortSearchAction::Start);
    EXPECT_EQ(ninth.target.port, q("SCAN"));

    r.in.tickCount = 10;
    const QueryCycleOutcome tenth = queryCycle(r.in);
    EXPECT_EQ(tenth.portSearch, PortSearchAction::GiveUp);
    EXPECT_EQ(tenth.target.port, q("SCANFAILED"));
    EXPECT_EQ(tenth.labels.queryIp, q("No Reply"));
    EXPECT_EQ(tenth.labels.queryPort, q("To Scan"));

    QueryRun whole("tribes.exe");
    whole.run(50);
    EXPECT_EQ(whole.searches, 1);
    EXPECT_EQ(whole.giveUps, 1);
    EXPECT_EQ(whole.sent, 0);
    EXPECT_EQ(whole.log, QStringList{q("No reply to auto query scanning - giving up.")});
}

TEST(QueryTargetCycle, ScanEndsQuietlyWhenSearchFailedOrReplied)
{
    // The search at tick 9 lacked the rights: the port is "Not Admin" and nothing follows.
    QueryRun denied("tribes.exe");
    denied.run(9);
    denied.in.target.host = q("Scan Failed:");
    denied.in.target.port = q("Not Admin");
    for (int tick = 10; tick <= 50; ++tick) {
        denied.in.tickCount = tick;
        const QueryCycleOutcome out = queryCycle(denied.in);
        EXPECT_FALSE(out.sendQuery);
        EXPECT_EQ(out.portSearch, PortSearchAction::None);
        EXPECT_TRUE(out.logLine.isEmpty());
    }

    // A reply adopted a port during the search: from then on it is queried.
    QueryRun replied("tribes.exe");
    replied.run(9);
    replied.in.target.port = q("28001");
    replied.in.tickCount = 10;
    const QueryCycleOutcome out = queryCycle(replied.in);
    EXPECT_TRUE(out.sendQuery);
    EXPECT_EQ(out.portSearch, PortSearchAction::None);
}

}  // namespace
