// Levels saved by VOR in real Heretic engines under Xvfb: demos recorded for these tests (tests/data, made
// with tools/record_heretic_demo.sh) play to their end over VOR's rebuilt node data in as many tics as over
// the IWAD's own; a level changed through the editor (a new room, a door and a lift, default textures)
// starts with -warp; and test play from the editor runs chocolate-heretic, which the test ends by its PID,
// after which the editor goes on and saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "levels.h"
#include "main.h"
#include "nodecheck.h"
#include "objects.h"
#include "swapmem.h"
#include "testutil.h"
#include "wads.h"

namespace {

namespace fs = std::filesystem;

const char *const Chocolate = "/usr/games/chocolate-heretic";
const char *const Dsda = "/usr/games/dsda-doom";

bool HaveEngines() {
    return fs::exists(Chocolate) && fs::exists(Dsda) && std::system("command -v xvfb-run > /dev/null 2>&1") == 0 &&
           std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

#define NEED_ENGINES()                                                                                                 \
    do {                                                                                                               \
        if (!HaveHereticWad())                                                                                         \
            GTEST_SKIP() << "needs the Heretic IWAD at " << HereticWad();                                              \
        if (!HaveEngines())                                                                                            \
            GTEST_SKIP() << "needs chocolate-heretic, dsda-doom, xvfb-run and xdotool";                                \
    } while (0)

// A shell line that runs an engine under its own X server with its output in log, in the background. With
// until, the run ends once that text is in the log (or the engine has ended), two minutes at most; without
// it, after seconds, and the log then gets "ALIVE" when the engine was still running. The engine's whole
// process group goes, its X server with it. On a busy machine chocolate-heretic sometimes ends at once
// without opening its window: a run that did not get as far as asked is made again, up to three times in
// all, and the log of the last one is kept (a fault of the level fails every time). The engine appends to
// its log: what it prints while it is being ended must not overwrite the "ALIVE" written after it.
std::string EngineRun(const std::string &log, const std::string &args, const std::string &until, int seconds = 0) {
    std::string wait = until.empty() ? "sleep " + std::to_string(seconds) + "; kill -0 $P 2>/dev/null && A=1;"
                                     : "for i in $(seq 1 1200); do grep -q '" + until + "' " + log +
                                           " && break; kill -0 $P 2>/dev/null || break; sleep 0.1; done;";
    std::string done = until.empty() ? "[ -n \"$A\" ]" : "grep -q '" + until + "' " + log;
    return "( H=$(mktemp -d); for try in 1 2 3; do A=; : > " + log +
           "; HOME=$H SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 setsid "
           "xvfb-run -a -s '-screen 0 800x600x24' " +
           args + " >> " + log + " 2>&1 & P=$!; " + wait + " kill -- -$P 2>/dev/null; wait $P 2>/dev/null; " + done +
           " && break; done; [ -n \"$A\" ] && echo ALIVE >> " + log + "; rm -rf $H ) &\n";
}

// The tic count of the timing line (either engine's), or -1 when there is none.
long Gametics(const std::string &log) {
    std::smatch m;
    std::string text = ReadFile(log);
    static const std::regex timed("[Tt]imed ([0-9]+) gametics");
    return std::regex_search(text, m, timed) ? std::stol(m[1]) : -1;
}

struct HereticEngines : ::testing::Test {
    std::unique_ptr<ScratchDir> dir;
    void SetUp() override {
        dir = std::make_unique<ScratchDir>();
        ProgErrorThrows = true;
        ResetLevels();
        InitSwap();
        Quiet = Quieter = TRUE;
        // dsda-doom tells the game by the IWAD's file name.
        fs::create_symlink(fs::absolute(HereticWad()), "heretic.wad");
    }
    void TearDown() override {
        ForgetLevelData();
        CloseWadFiles();
        ResetLevels();
        Expert = FALSE;
        dir.reset();
    }
};

TEST_F(HereticEngines, DemosPlayToTheirEndOverRebuiltNodes) {
    NEED_ENGINES();
    struct Demo {
        std::string lump, level, file;
    };
    std::vector<Demo> demos;
    for (const char *name : {"heretic_e1m1", "heretic_e3m1"}) {
        std::string demo = ReadFile(VOR_SOURCE_DIR "/tests/data/" + std::string(name) + ".lmp");
        ASSERT_GT(demo.size(), 7u) << name;
        WriteFile(std::string(name) + ".lmp", demo);
        // A Heretic demo starts with skill, episode and map.
        int episode = demo[1], mission = demo[2];
        Demo d{name, "E" + std::to_string(episode) + "M" + std::to_string(mission), ""};
        d.file = d.level + ".WAD";
        OpenMainWad(HereticWad());
        ReadLevelData(episode, mission);
        MadeMapChanges = TRUE;
        Expert = TRUE;
        ASSERT_TRUE(SaveLevelData(d.file.c_str())) << d.level;
        ForgetLevelData();
        CloseWadFiles();
        std::vector<nodecheck::LevelData> lv;
        std::string err;
        ASSERT_TRUE(nodecheck::ReadLevels(d.file, &lv, &err)) << err;
        ASSERT_EQ(lv.size(), 1u);
        EXPECT_EQ(nodecheck::Check(lv[0]).faults, 0) << d.level;
        demos.push_back(d);
    }
    std::string script;
    for (const Demo &d : demos)
        for (const char *over : {"iwad", "vor"}) {
            std::string file = std::string(over) == "vor" ? " -file " + d.file : "";
            script += EngineRun(d.lump + ".choc." + over + ".log",
                                std::string(Chocolate) + " -iwad " + HereticWad() + file + " -timedemo " + d.lump +
                                    " -nosound -nomusic -nogui",
                                "imed [0-9]* gametics");
            script += EngineRun(d.lump + ".dsda." + over + ".log",
                                std::string(Dsda) + " -iwad heretic.wad" + file + " -fastdemo " + d.lump +
                                    " -nosound -nomusic",
                                "imed [0-9]* gametics");
        }
    WriteFile("runs.sh", script + "wait\n");
    ASSERT_EQ(std::system("bash runs.sh"), 0);
    for (const Demo &d : demos)
        for (const char *engine : {"choc", "dsda"}) {
            std::string base = d.lump + "." + engine;
            std::string log = ReadFile(base + ".vor.log");
            long iwad = Gametics(base + ".iwad.log"), vor = Gametics(base + ".vor.log");
            printf("%s on %s in %s: %ld tics over the IWAD's nodes, %ld over VOR's\n", d.lump.c_str(), d.level.c_str(),
                   engine, iwad, vor);
            EXPECT_NE(log.find(d.file), std::string::npos) << base << " did not load the saved file:\n" << log;
            EXPECT_GT(iwad, 0) << base << " over the IWAD:\n" << ReadFile(base + ".iwad.log");
            EXPECT_EQ(vor, iwad) << base << " with VOR's nodes:\n" << log;
        }
}

// The editing script: a door from Sector 26 and a lift from Sector 183 of E1M1 (whose neighbours have no
// lower textures on their sides towards it, so the lift puts its own there) (chosen by number, through
// the Sectors' operations menu), a rectangular room in the open above the map, then saved under EDITED.WAD.
const char *const EditScript = "mouse 320 240\nkey s\n"
                               "key j\ntext 26\nkey Enter\nwait 2\nkey F8\nwait 1\nkey 3\nwait 2\n"
                               "key j\ntext 183\nkey Enter\nwait 2\nkey F8\nwait 1\nkey 4\nwait 2\n"
                               "key PgUp\nkey PgUp\nkey PgUp\nkey PgUp\nkey PgUp\nkey PgUp\nwait 2\n"
                               "key F9\nwait 1\nkey 1\nwait 1\nkey Enter\nwait 1\nkey Enter\nwait 2\n"
                               "key q\nwait 2\ntext EDITED.WAD\nkey Enter\nwait 2\n";

TEST_F(HereticEngines, LevelMadeInTheEditorStartsWithWarp) {
    NEED_ENGINES();
    WriteFile("events.txt", EditScript);
    RunResult r = RunVor("-w " + std::string(HereticWad()) + " -e", "edit 1 1\nquit\n",
                         "VOR_VIDEO=headless VOR_EVENTS=events.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists("EDITED.WAD")) << r.out;

    // What the script made, read back: the door's and the lift's LineDef types, and the new Sector's walls
    // and flats with the default textures.
    OpenMainWad(HereticWad());
    OpenPatchWad("EDITED.WAD");
    ReadLevelData(1, 1);
    ObjectsNeeded(ObjLineDef, ObjSideDef, 0);
    std::set<int> door, lift;
    std::set<std::string> roomwalls;
    int room = NumSectors - 1;
    for (int i = 0; i < NumLineDefs; i++)
        for (int sd : {LineDefs[i].sidedef1, LineDefs[i].sidedef2}) {
            if (sd < 0)
                continue;
            int s = SideDefs[sd].sector;
            if (s == 26)
                door.insert(LineDefs[i].type);
            if (s == 183)
                lift.insert(LineDefs[i].type);
            if (s == room)
                roomwalls.insert(std::string(SideDefs[sd].tex3, strnlen(SideDefs[sd].tex3, 8)));
        }
    EXPECT_EQ(NumSectors, 329);
    EXPECT_TRUE(door.count(1)) << "no door made";
    EXPECT_TRUE(lift.count(62)) << "no lift made";
    EXPECT_EQ(roomwalls, std::set<std::string>{DefaultWallTexture});
    ObjectsNeeded(ObjSector, 0);
    EXPECT_EQ(std::string(Sectors[room].floort, strnlen(Sectors[room].floort, 8)), DefaultFloorTexture);
    ForgetLevelData();
    CloseWadFiles();

    std::string script = EngineRun("choc.log",
                                   std::string(Chocolate) + " -iwad " + HereticWad() +
                                       " -file EDITED.WAD -warp 1 1 -nosound -nomusic -nogui",
                                   "", 8) +
                         EngineRun("dsda.log",
                                   std::string(Dsda) + " -iwad heretic.wad -file EDITED.WAD -warp 1 1 "
                                                       "-nosound -nomusic",
                                   "", 8) +
                         "wait\n";
    WriteFile("runs.sh", script);
    ASSERT_EQ(std::system("bash runs.sh"), 0);
    for (const char *log : {"choc.log", "dsda.log"}) {
        std::string text = ReadFile(log);
        EXPECT_NE(text.find("EDITED.WAD"), std::string::npos) << log << ":\n" << text;
        EXPECT_NE(text.find("ALIVE"), std::string::npos) << log << " ended before its time:\n" << text;
        EXPECT_EQ(text.find("not found"), std::string::npos) << log << ":\n" << text;
    }
}

// Test play from the editor, its window on Xvfb: the engine's window is found with xdotool, the engine is
// ended by its PID, the editor reports how it ended and goes on to save the level with a new Thing.
TEST_F(HereticEngines, TestPlayRunsChocolateHereticAndTheEditorGoesOn) {
    NEED_ENGINES();
    WriteFile("events.txt", "mouse 320 240\nkey ctrl+t\nwait 2\nkey x\nwait 2\nkey Ins\nwait 2\n"
                            "key q\nwait 2\ntext SAVED.WAD\nkey Enter\nwait 2\n");
    // The watcher finds the engine's window, notes its PID and ends it.
    // The watcher finds the engine's window and its PID (the window may be there before its PID is) and
    // ends the engine. Should no window come, it ends the editor's child, the engine, by its PID all the
    // same, so the test fails instead of waiting for ever.
    // The editor's own window names the game too ("VOR - Heretic"): a window of the editor's PID ($1) is
    // passed over.
    WriteFile("watch.sh", "for i in $(seq 1 600); do P=; for W in $(xdotool search --name 'Heretic' 2>/dev/null); "
                          "do P=$(xdotool getwindowpid $W 2>/dev/null); [ -n \"$P\" ] && [ \"$P\" != \"$1\" ] && "
                          "break; P=; done; [ -n \"$P\" ] && break; "
                          "sleep 0.1; done; if [ -z \"$P\" ]; then pkill -P $1; exit 1; fi; echo $P > engine.pid; "
                          "sleep 3; ps -o args= -p $P > engine.args; kill $P\n");
    std::string command =
        std::string(Chocolate) + " -iwad {iwad} -file {files} -warp {warp} -skill {skill} -nosound -nomusic -nogui";
    // The X libraries under SDL keep allocations to the end that the leak check would report: as for every
    // test of a real window, only the headless runs are checked for leaks.
    WriteFile("run.sh", std::string("setsid -w env ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy "
                                    "SDL_VIDEODRIVER=x11 VOR_EVENTS=events.txt HOME=$PWD TMPDIR=$PWD/tmp ") +
                            VOR_BINARY + " -w " + HereticWad() + " -e -d -testplay \"" + command +
                            "\" < input.txt > vor.out 2>&1 & V=$!; bash watch.sh $V; wait $V; echo $? > vor.status\n");
    WriteFile("input.txt", "edit 1 1\nquit\n");
    fs::create_directory("tmp");
    ASSERT_EQ(std::system("xvfb-run -a -s '-screen 0 800x600x24' bash run.sh"), 0);
    EXPECT_EQ(ReadFile("vor.status"), "0\n") << ReadFile("vor.out");
    ASSERT_TRUE(fs::exists("engine.pid")) << "no engine window was found\n" << ReadFile("vor.out");
    std::string args = ReadFile("engine.args");
    EXPECT_NE(args.find("chocolate-heretic -iwad "), std::string::npos) << args;
    EXPECT_NE(args.find("/vorplay."), std::string::npos) << args;
    EXPECT_NE(args.find("/E1M1.WAD -warp 1 1 -skill 3"), std::string::npos) << args;
    std::string log = ReadFile("VOR.LOG");
    EXPECT_NE(log.find("chocolate-heretic was ended by signal 15."), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty("tmp")) << "the temporary copy was left behind";
    // The editor went on: the new Thing is in the saved level.
    ASSERT_TRUE(fs::exists("SAVED.WAD")) << ReadFile("vor.out");
    OpenMainWad(HereticWad());
    int before = 0;
    ReadLevelData(1, 1);
    before = NumThings;
    ForgetLevelData();
    OpenPatchWad("SAVED.WAD");
    ReadLevelData(1, 1);
    EXPECT_EQ(NumThings, before + 1);
}

} // namespace
