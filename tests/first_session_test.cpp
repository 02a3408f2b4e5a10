// The manual's first session done for real. The two input scripts of tools/first_session.sh (look at E1M1;
// then a new level: a room, a player start, a door and a lift, the checks, F2) are followed in the real
// window under Xvfb with real key presses and pointer moves from xdotool, and the level saved there must be
// the level the headless run saves, byte for byte, with the room, the door and the lift in it. Then the
// demo recorded over that level (tests/data/first_session.lmp, made with tools/record_heretic_demo.sh)
// plays to its end in chocolate-heretic and dsda-doom, and in it the player opens the door and rides the
// lift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nodecheck.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

bool OnPath(const char *program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes look.txt and room.txt, the session's input scripts, into the current directory.
void WriteSessionScripts() {
    std::string cmd = std::string("bash ") + VOR_SOURCE_DIR + "/tools/first_session.sh --scripts .";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(fs::exists("look.txt") && fs::exists("room.txt"));
}

// The xdotool name of a key of the input scripts.
std::string XKey(const std::string &name) {
    static const std::map<std::string, std::string> names = {
        {"Ins", "Insert"}, {"Del", "Delete"},  {"Enter", "Return"}, {"Esc", "Escape"}, {"+", "plus"},
        {"-", "minus"},    {"Space", "space"}, {"PgUp", "Prior"},   {"PgDn", "Next"},  {"Backspace", "BackSpace"}};
    auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

// One input script as shell lines that do the same to the window $W with xdotool: a key press, typed text,
// a pointer move (the window shows the screen at its own size), a modifier held or let go. Keys go through
// the X server's test extension to the focused window, as a keyboard's do. A line of the
// script is one input poll; in the window each action is given time to be handled before the next, so
// that the pointer is where the script puts it when the key after it is read. Snapshots are left out.
std::string XdotoolLines(const std::string &script) {
    std::istringstream in(script);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string verb, a, b;
        words >> verb >> a >> b;
        if (verb == "key")
            out += "xdotool key " + XKey(a) + "\n";
        else if (verb == "text")
            out += "xdotool type --delay 100 '" + line.substr(5) + "'\n";
        else if (verb == "mouse")
            out += "xdotool mousemove --window $W " + a + " " + b + "\n";
        else if (verb == "hold" || verb == "release")
            out += std::string(verb == "hold" ? "xdotool keydown " : "xdotool keyup ") +
                   (a == "shift"  ? "Shift_L"
                    : a == "ctrl" ? "Control_L"
                                  : "Alt_L") +
                   "\n";
        else if (verb == "wait")
            out += "sleep " + std::to_string(0.1 * std::stoi(a)) + "\n";
        else
            continue;
        out += "sleep 0.25\n";
    }
    return out;
}

// Runs vor in a real window on the Xvfb display with the prompt commands given, follows the script there
// with xdotool, and returns vor's exit status (-1 when no window came or vor did not end in time).
int FollowInWindow(const std::string &display, const std::string &commands, const std::string &script,
                   std::string *out) {
    WriteFile("commands.txt", commands);
    // The X libraries under SDL keep allocations to the end that the leak check would report: as for every
    // test of a real window, only the headless runs are checked for leaks.
    std::string run = "export DISPLAY=" + display +
                      "\nASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy HOME=$PWD " VOR_BINARY " -w " +
                      std::string(HereticWad()) +
                      " -uizoom 1 < commands.txt > vor.out 2>&1 & V=$!\n"
                      "W=; for i in $(seq 1 600); do W=$(xdotool search --onlyvisible --name '^VOR' 2>/dev/null | "
                      "head -1); [ -n \"$W\" ] && break; kill -0 $V 2>/dev/null || break; sleep 0.1; done\n"
                      "[ -n \"$W\" ] || { kill $V; wait $V; echo no-window > status.txt; exit 0; }\n"
                      "xdotool windowfocus --sync $W; sleep 0.5\n" +
                      "exec 2> xdotool.log\n" + XdotoolLines(script) +
                      "for i in $(seq 1 600); do kill -0 $V 2>/dev/null || break; sleep 0.1; done\n"
                      "kill -0 $V 2>/dev/null && { kill $V; wait $V; echo timeout > status.txt; exit 0; }\n"
                      "wait $V; echo $? > status.txt\n";
    WriteFile("follow.sh", run);
    std::remove("status.txt");
    EXPECT_EQ(std::system("bash follow.sh"), 0);
    *out = ReadFile("vor.out");
    std::string status = ReadFile("status.txt");
    if (status.empty() || !isdigit((unsigned char)status[0])) {
        *out = "(" + status.substr(0, status.find('\n')) + ")\n" + *out;
        return -1;
    }
    return std::stoi(status);
}

struct Xvfb {
    pid_t pid = -1;
    std::string display;
    // Ready when the server has given its number and a client gets through.
    bool Start() {
        WriteFile("xvfb.sh", "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> display.txt > /dev/null 2>&1 "
                             "& echo $! > xvfb.pid; for i in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; "
                             "done; for i in $(seq 1 100); do DISPLAY=:$(cat display.txt) xdotool getdisplaygeometry "
                             ">/dev/null 2>&1 && break; sleep 0.1; done\n");
        if (std::system("bash xvfb.sh") != 0)
            return false;
        std::string d = ReadFile("display.txt"), p = ReadFile("xvfb.pid");
        if (d.empty() || p.empty())
            return false;
        pid = std::stoi(p);
        display = ":" + std::to_string(std::stoi(d));
        return true;
    }
    ~Xvfb() {
        if (pid > 0)
            std::system(("kill " + std::to_string(pid) + " 2>/dev/null").c_str());
    }
};

int16_t S16At(const std::string &data, size_t at) {
    return (int16_t)((uint8_t)data[at] | ((uint8_t)data[at + 1] << 8));
}

// What the first session's level must hold: one player 1 start; 14 LineDefs and 4 Sectors
// (the room cut twice, and the lift); a door Sector closed (ceiling at its floor) with two door LineDefs
// (type 1) into it; a lift Sector 64 high with a tag, whose four sides are lifts (type 62) of that tag;
// node data that the independent checker finds sound.
void ExpectRoomDoorAndLift(const std::string &file) {
    std::vector<nodecheck::LevelData> levels;
    std::string err;
    ASSERT_TRUE(nodecheck::ReadLevels(file, &levels, &err)) << err;
    ASSERT_EQ(levels.size(), 1u);
    const nodecheck::LevelData &lv = levels[0];
    EXPECT_EQ(lv.name, "E1M1");
    EXPECT_EQ(nodecheck::Check(lv).faults, 0);
    EXPECT_EQ(lv.lines.size(), 14u);
    ASSERT_EQ(lv.numsectors, 4);

    std::map<std::string, std::string> lumps = WadLumps(file);
    const std::string &things = lumps["THINGS"], &sectors = lumps["SECTORS"];
    ASSERT_EQ(things.size(), 10u);
    EXPECT_EQ(S16At(things, 6), 1) << "the Thing is not the player 1 start";
    ASSERT_EQ(sectors.size(), 4u * 26);
    int door = -1, lift = -1;
    for (int s = 0; s < 4; s++) {
        int floorh = S16At(sectors, 26 * s), ceilh = S16At(sectors, 26 * s + 2), tag = S16At(sectors, 26 * s + 24);
        if (floorh == ceilh)
            door = s;
        if (floorh == 64 && tag > 0)
            lift = s;
    }
    ASSERT_GE(door, 0) << "no closed door Sector";
    ASSERT_GE(lift, 0) << "no lift Sector 64 high with a tag";
    int lifttag = S16At(sectors, 26 * lift + 24);
    int doorlines = 0, liftlines = 0;
    for (const nodecheck::Line &l : lv.lines) {
        bool intoDoor = l.side2 >= 0 && (lv.sidesector[l.side1] == door || lv.sidesector[l.side2] == door);
        bool intoLift = l.side2 >= 0 && (lv.sidesector[l.side1] == lift || lv.sidesector[l.side2] == lift);
        doorlines += intoDoor && l.type == 1;
        liftlines += intoLift && l.type == 62 && l.tag == lifttag;
    }
    EXPECT_EQ(doorlines, 2);
    EXPECT_EQ(liftlines, 4);
}

TEST(FirstSession, FollowedInTheRealWindowSavesTheRoomDoorAndLiftOfTheHeadlessRun) {
    if (!HaveHereticWad())
        GTEST_SKIP() << "needs the Heretic IWAD at " << HereticWad();
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ScratchDir dir;
    WriteSessionScripts();
    std::string look = ReadFile("look.txt"), room = ReadFile("room.txt");

    // The headless run, as tools/first_session.sh makes the manual's pictures.
    fs::create_directory("headless");
    fs::current_path("headless");
    WriteFile("room.txt", room);
    RunResult r = RunVor("-w " + std::string(HereticWad()), "create 1 1\nquit\n",
                         "HOME=$PWD VOR_VIDEO=headless VOR_EVENTS=room.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists("first-lift.png")) << "the script did not get as far as the lift";
    ExpectRoomDoorAndLift("E1M1.WAD");
    fs::current_path(dir.path);

    Xvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    fs::create_directory("window");
    fs::current_path("window");
    std::string out;
    // Step 1: look at E1M1 and leave with Esc; nothing is written.
    EXPECT_EQ(FollowInWindow(x.display, "edit 1 1\nquit\n", look, &out), 0) << out;
    EXPECT_NE(out.find("Goodbye"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("E1M1.WAD"));
    // Steps 2 to 9: the new level, saved with F2.
    ASSERT_EQ(FollowInWindow(x.display, "create 1 1\nquit\n", room, &out), 0) << out;
    ASSERT_TRUE(fs::exists("E1M1.WAD")) << out;
    ExpectRoomDoorAndLift("E1M1.WAD");
    EXPECT_TRUE(ReadFile("E1M1.WAD") == ReadFile("../headless/E1M1.WAD"))
        << "the window's level differs from the headless one";
    fs::current_path(dir.path);
}

// The tic count of an engine's timing line, or -1 when there is none.
long Gametics(const std::string &log) {
    std::smatch m;
    std::string text = ReadFile(log);
    static const std::regex timed("[Tt]imed ([0-9]+) gametics");
    return std::regex_search(text, m, timed) ? std::stol(m[1]) : -1;
}

// Runs an engine under its own X server until it prints its timing line, two minutes at most. On a busy
// machine chocolate-heretic sometimes ends at once without opening its window: such a run is made again,
// three times in all (a fault of the level fails every time).
void TimedRun(const std::string &log, const std::string &command) {
    std::string run =
        "H=$(mktemp -d); for try in 1 2 3; do HOME=$H SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 timeout 120 "
        "xvfb-run -a -s '-screen 0 800x600x24' " +
        command + " > " + log + " 2>&1; grep -q 'imed [0-9]* gametics' " + log + " && break; done; rm -rf $H\n";
    WriteFile("engine.sh", run);
    std::system("bash engine.sh");
}

TEST(FirstSession, DemoOverTheSavedLevelPlaysToItsEndInTheEngines) {
    if (!HaveHereticWad())
        GTEST_SKIP() << "needs the Heretic IWAD at " << HereticWad();
    const char *chocolate = "/usr/games/chocolate-heretic", *dsda = "/usr/games/dsda-doom";
    if (!fs::exists(chocolate) || !fs::exists(dsda) || !OnPath("xvfb-run"))
        GTEST_SKIP() << "needs chocolate-heretic, dsda-doom and xvfb-run";
    ScratchDir dir;
    WriteSessionScripts();
    RunResult r = RunVor("-w " + std::string(HereticWad()), "create 1 1\nquit\n",
                         "HOME=$PWD VOR_VIDEO=headless VOR_EVENTS=room.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists("E1M1.WAD")) << r.out;

    // The demo was recorded over this level (tools/record_heretic_demo.sh IWAD 1 1 first_session.lmp E1M1.WAD
    // "Up 1.2 space 0.8 Shift_L 1.5 Up 1.5 space 0.8 Shift_L 0.2 Up 0.25 Shift_L 5"): walk to the door and
    // open it, go through to the lift, bring it down, step on and ride it up. A Heretic demo is a header of
    // 7 bytes, 6 bytes a tic and an end marker.
    std::string demo = ReadFile(VOR_SOURCE_DIR "/tests/data/first_session.lmp");
    ASSERT_GT(demo.size(), 8u);
    ASSERT_EQ((demo.size() - 8) % 6, 0u);
    long tics = (long)(demo.size() - 8) / 6;
    EXPECT_EQ(demo[1], 1) << "not a demo of episode 1";
    EXPECT_EQ(demo[2], 1) << "not a demo of E1M1";
    WriteFile("first.lmp", demo);
    // dsda-doom tells the game by the IWAD's file name.
    fs::create_symlink(fs::absolute(HereticWad()), "heretic.wad");
    TimedRun("choc.log", std::string(chocolate) + " -iwad " + HereticWad() +
                             " -file E1M1.WAD -timedemo first -nosound -nomusic -nogui");
    // dsda-doom also writes the player's way as a ghost: after a header of 8 bytes, a record of 36 bytes a
    // tic, starting with x, y and z in 16.16 fixed point.
    TimedRun("dsda.log",
             std::string(dsda) +
                 " -iwad heretic.wad -file E1M1.WAD -fastdemo first.lmp -nosound -nomusic -export_ghost way");
    for (const char *log : {"choc.log", "dsda.log"}) {
        std::string text = ReadFile(log);
        EXPECT_NE(text.find("E1M1.WAD"), std::string::npos) << log << " did not load the level:\n" << text;
        EXPECT_EQ(Gametics(log), tics) << log << ":\n" << text;
    }

    // Where the player went: from the start through the door (the closed door stops the player 16 short
    // of its line at x 0) and up onto the lift, the only floor at 64, which only a lift that came down
    // and rose again brings the player to.
    std::string way = ReadFile("way.gst");
    ASSERT_GT(way.size(), 8u + 36) << "dsda-doom wrote no ghost";
    ASSERT_EQ((way.size() - 8) % 36, 0u) << "not the ghost layout this test reads";
    auto at = [&](size_t record, int field) {
        size_t o = 8 + 36 * record + 4 * (size_t)field;
        return (double)(int32_t)((uint32_t)(uint8_t)way[o] | ((uint32_t)(uint8_t)way[o + 1] << 8) |
                                 ((uint32_t)(uint8_t)way[o + 2] << 16) | ((uint32_t)(uint8_t)way[o + 3] << 24)) /
               65536.0;
    };
    size_t records = (way.size() - 8) / 36;
    EXPECT_EQ(at(0, 0), -128.0) << "the way does not start at the player start";
    EXPECT_EQ(at(0, 1), -122.0) << "the way does not start at the player start";
    double furthest = -1e9;
    for (size_t i = 0; i < records; i++)
        furthest = std::max(furthest, at(i, 0));
    EXPECT_GT(furthest, 128.0) << "the player never got through the door";
    EXPECT_EQ(at(records - 1, 2), 64.0) << "the player did not end up on the risen lift";
}

} // namespace
